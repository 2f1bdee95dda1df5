#include "bench/support/heap_peak.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace veltrane::bench {

std::size_t g_live_heap_bytes = 0;
std::size_t g_peak_heap_bytes = 0;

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
