// Counts the heap allocations a stretch of a benchmark makes: the program's
// operator new is replaced (allocation_counter.cpp, compiled into the
// program) by one that tallies calls and bytes while a counter is open.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::bench {

struct AllocationTally {
  std::uint64_t allocations = 0;
  std::uint64_t bytes = 0;
};

extern bool g_counting_allocations;
extern AllocationTally g_allocation_tally;

// Tallies what is allocated between construction and `finish`.
class AllocationCounter {
 public:
  AllocationCounter() {
    g_allocation_tally = {};
    g_counting_allocations = true;
  }
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  ~AllocationCounter() { g_counting_allocations = false; }
  AllocationTally finish() {
    g_counting_allocations = false;
    return g_allocation_tally;
  }
};

}  // namespace veltrane::bench
