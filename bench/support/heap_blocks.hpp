// The heap blocks a benchmark's counting operator new hands out, from the
// C runtime of the platform: the usable size of a block (what it really
// holds, at least what was asked for), and over-aligned blocks, which some
// runtimes allocate and free apart from plain ones.
#pragma once

#include <cstddef>

namespace veltrane::bench {

// The usable size of a block from std::malloc.
std::size_t block_size(void* block);

// A block of `size` bytes (at least one) aligned to `alignment`, a power of
// two; nullptr when the heap is exhausted.
void* aligned_block(std::size_t size, std::size_t alignment);
// The usable size of a block from aligned_block().
std::size_t aligned_block_size(void* block, std::size_t alignment);
// Frees a block from aligned_block() (nullptr is ignored).
void free_aligned_block(void* block);

// The bytes of the C runtime's heap in use now, large blocks included.
std::size_t heap_in_use();

}  // namespace veltrane::bench
