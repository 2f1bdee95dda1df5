// Global operator new counting this thread's allocations, in a source of its
// own so that no caller sees the replacement's body.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t g_allocations = 0;
}  // namespace

std::size_t allocations_so_far() noexcept { return g_allocations; }

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
