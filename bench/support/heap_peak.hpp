// The live heap of a benchmark program and its peak: the program's operator
// new and delete are replaced (heap_peak.cpp, compiled into the program) by
// ones that add and take away each block's usable size.
#pragma once

#include <cstddef>

namespace veltrane::bench {

extern std::size_t g_live_heap_bytes;
extern std::size_t g_peak_heap_bytes;

// Measures the peak from construction on, above the heap live then.
class HeapPeak {
 public:
  HeapPeak() : base_(g_live_heap_bytes) { g_peak_heap_bytes = base_; }
  std::size_t bytes() const { return g_peak_heap_bytes - base_; }

 private:
  std::size_t base_;
};

}  // namespace veltrane::bench
