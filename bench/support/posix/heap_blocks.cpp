/*
 * Answers the heap questions through glibc, where over-aligned blocks are ordinary ones to
 * malloc_usable_size and free.
 */
#include "bench/support/heap_blocks.hpp"

#include <malloc.h>

#include <cstdlib>

namespace veltrane::bench {

std::size_t block_size(void* block) { return malloc_usable_size(block); }

void* aligned_block(std::size_t size, std::size_t alignment) {
  const std::size_t length = size == 0 ? 1 : size;
  // Rounds up to a multiple of the alignment, as aligned_alloc may require: 100 bytes at 64 become
  // 163 / 64 * 64 = 128.
  const std::size_t rounded = (length + alignment - 1) / alignment * alignment;
  return std::aligned_alloc(alignment, rounded);
}

std::size_t aligned_block_size(void* block, std::size_t) { return malloc_usable_size(block); }

void free_aligned_block(void* block) { std::free(block); }

// Small blocks and the separately mapped large ones.
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

}  // namespace veltrane::bench
