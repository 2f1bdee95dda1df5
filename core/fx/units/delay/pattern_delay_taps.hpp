// A pattern delay tap's cubic reads of both lines over a stretch at rest,
// panned and added to the wet sums in one pass, in AVX registers; each lane
// does the frame function's operations in its order.
#pragma once

#include <cstddef>

namespace veltrane::fx {

// One tap's share of a stretch: the two lines' windows (oldest first, three
// samples more than frames), the read's fraction, the tap's level and pan.
struct PatternTapStretch {
  const float* left = nullptr;
  const float* right = nullptr;
  std::size_t count = 0;
  float fraction = 0;
  float level = 0;
  float pan = 0;
};

// The AVX form, eight frames a step, the tail as the scalar form; only
// called where the processor has AVX.
void pattern_tap_sum_avx(const PatternTapStretch& tap, float* wet_left, float* wet_right) noexcept;

}  // namespace veltrane::fx
