/*
 * Keeps a running total of the usable bytes in live blocks and the highest value it has reached.
 * The replaced operator new adds a block's size and the matching delete takes the same size away,
 * plain blocks going through malloc and free, over-aligned ones through aligned_block and
 * free_aligned_block. The two kinds stay apart because an over-aligned block need not start where
 * a malloc block does.
 */
#include "bench/support/heap_peak.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "bench/support/heap_blocks.hpp"

namespace veltrane::bench {

std::size_t g_live_heap_bytes = 0;
std::size_t g_peak_heap_bytes = 0;

// Over-aligned blocks (cache-line cells, for one) are counted as well.
void* counted_aligned(std::size_t size, std::size_t alignment);
void* counted_aligned(std::size_t size, std::size_t alignment) {
  void* block = aligned_block(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  g_live_heap_bytes += aligned_block_size(block, alignment);
  // With 100 live bytes and a peak of 150, a block of 80 lifts both to 180.
  g_peak_heap_bytes = std::max(g_peak_heap_bytes, g_live_heap_bytes);
  return block;
}

void uncounted_aligned(void* block, std::size_t alignment);
void uncounted_aligned(void* block, std::size_t alignment) {
  // The size is read from the block itself, so this must come before the free.
  if (block != nullptr) g_live_heap_bytes -= aligned_block_size(block, alignment);
  free_aligned_block(block);
}

}  // namespace veltrane::bench

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  veltrane::bench::g_live_heap_bytes += veltrane::bench::block_size(block);
  veltrane::bench::g_peak_heap_bytes =
      std::max(veltrane::bench::g_peak_heap_bytes, veltrane::bench::g_live_heap_bytes);
  return block;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept {
  if (block != nullptr) veltrane::bench::g_live_heap_bytes -= veltrane::bench::block_size(block);
  std::free(block);
}
void operator delete[](void* block) noexcept { ::operator delete(block); }
// The size passed in is ignored: a request for 20 bytes may have been counted as 24 usable ones,
// and subtracting 20 would leave 4 behind for good.
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }

void* operator new(std::size_t size, std::align_val_t alignment) {
  return veltrane::bench::counted_aligned(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return ::operator new(size, alignment);
}
void operator delete(void* block, std::align_val_t alignment) noexcept {
  veltrane::bench::uncounted_aligned(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::align_val_t alignment) noexcept {
  ::operator delete(block, alignment);
}
void operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept {
  ::operator delete(block, alignment);
}
void operator delete[](void* block, std::size_t, std::align_val_t alignment) noexcept {
  ::operator delete(block, alignment);
}
