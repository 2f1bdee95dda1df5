/*
 * Replaces the plain operator new and delete with malloc and free; while the flag is set, calls
 * and requested bytes go into the shared tally, and frees are not subtracted.
 */
#include "bench/support/allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace veltrane::bench {

bool g_counting_allocations = false;
AllocationTally g_allocation_tally;

}  // namespace veltrane::bench

void* operator new(std::size_t size) {
  if (veltrane::bench::g_counting_allocations) {
    ++veltrane::bench::g_allocation_tally.allocations;
    veltrane::bench::g_allocation_tally.bytes += size;
  }
  // malloc(0) may return null, which would pass for exhaustion here, so an empty request takes one
  // byte.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
