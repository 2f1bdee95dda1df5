#include "bench/support/heap_peak.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace veltrane::bench {

std::size_t g_live_heap_bytes = 0;
std::size_t g_peak_heap_bytes = 0;

namespace {

void* counted(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  g_live_heap_bytes += malloc_usable_size(block);
  g_peak_heap_bytes = std::max(g_peak_heap_bytes, g_live_heap_bytes);
  return block;
}

}  // namespace

// Over-aligned blocks (cache-line cells, for one) are counted as well.
void* counted_aligned(std::size_t size, std::size_t alignment);
void* counted_aligned(std::size_t size, std::size_t alignment) {
  const std::size_t length = size == 0 ? 1 : size;
  const std::size_t rounded = (length + alignment - 1) / alignment * alignment;
  return counted(std::aligned_alloc(alignment, rounded));
}

}  // namespace veltrane::bench

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  veltrane::bench::g_live_heap_bytes += malloc_usable_size(block);
  veltrane::bench::g_peak_heap_bytes =
      std::max(veltrane::bench::g_peak_heap_bytes, veltrane::bench::g_live_heap_bytes);
  return block;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept {
  if (block != nullptr) veltrane::bench::g_live_heap_bytes -= malloc_usable_size(block);
  std::free(block);
}
void operator delete[](void* block) noexcept { ::operator delete(block); }
void operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { ::operator delete(block); }

void* operator new(std::size_t size, std::align_val_t alignment) {
  return veltrane::bench::counted_aligned(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return ::operator new(size, alignment);
}
void operator delete(void* block, std::align_val_t) noexcept { ::operator delete(block); }
void operator delete[](void* block, std::align_val_t) noexcept { ::operator delete(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  ::operator delete(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  ::operator delete(block);
}
