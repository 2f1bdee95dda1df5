#include "bench/support/heap_blocks.hpp"

#include <malloc.h>

#include <cstdint>
#include <cstdlib>

namespace veltrane::bench {

std::size_t block_size(void* block) { return block == nullptr ? 0 : _msize(block); }

// The Windows C runtime has no aligned_alloc, and what it has instead tells
// no usable size: an over-aligned block is carved out of a plain one, whose
// address is kept in the word before the aligned start.
void* aligned_block(std::size_t size, std::size_t alignment) {
  const std::size_t length = size == 0 ? 1 : size;
  void* raw = std::malloc(length + alignment + sizeof(void*));
  if (raw == nullptr) return nullptr;
  const auto first = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  const std::uintptr_t aligned = (first + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
  reinterpret_cast<void**>(aligned)[-1] = raw;
  return reinterpret_cast<void*>(aligned);
}

std::size_t aligned_block_size(void* block, std::size_t) {
  return block == nullptr ? 0 : _msize(static_cast<void**>(block)[-1]);
}

void free_aligned_block(void* block) {
  if (block != nullptr) std::free(static_cast<void**>(block)[-1]);
}

// The used blocks of the runtime's heap, walked one by one.
std::size_t heap_in_use() {
  std::size_t bytes = 0;
  _HEAPINFO entry{};
  entry._pentry = nullptr;
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) bytes += entry._size;
  }
  return bytes;
}

}  // namespace veltrane::bench
