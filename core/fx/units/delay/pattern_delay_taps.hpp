// A pattern delay's stretch at rest in AVX registers: each tap's cubic reads
// of both lines, panned and added to the wet sums in one pass, and the work
// after the sums with both filter pairs at rest. Each lane does the frame
// function's operations in its order.
#pragma once

#include <cstddef>

namespace veltrane::fx {

// The longest stretch the AVX forms take.
inline constexpr std::size_t kPatternWideStretch = 256;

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

// The rest of a stretch after its tap sums, both filter pairs at rest: the
// feedback pair and the wet pair side by side in four binary64 lanes
// (feedback left and right, wet left and right) and the envelope beside
// them, one frame after the next; then the crossfeed, soft limit and
// pushed samples, the width and the mix eight frames a step.
struct PatternRestLanes {
  // Per lane, each section's coefficient, amount and state, and whether it
  // runs (the same for both lanes of a pair): one that does not passes its
  // input through, and its state comes back meaningless.
  alignas(32) double low_g[4] = {};
  alignas(32) double low_a[4] = {};
  alignas(32) double high_g[4] = {};
  alignas(32) double high_a[4] = {};
  alignas(32) double low_state[4] = {};
  alignas(32) double high_state[4] = {};
  bool low_on[4] = {};
  bool high_on[4] = {};
  // States below this magnitude are flushed to zero.
  double state_floor = 0;
  double width = 1;
  float crossfeed = 0;
  float feedback = 0;
  float attack = 1;
  float release = 0;
  // The envelope before the stretch, then after it.
  float envelope = 0;
  float trim = 1;
  float duck = 0;
  float mix = 0;
  // Whether the mix is other than 0; else the input passes.
  bool mixing = false;
};

// `count` frames of `x` (interleaved, at most `kPatternWideStretch`): `h`
// and `g` hold the feedback reads and take the samples to push, `wet_left`
// and `wet_right` hold the tap sums and take the wet stage's output; all
// four hold `count` rounded up to 8 samples. Not mixing leaves `x` as it is.
void pattern_rest_lanes_avx(PatternRestLanes& lanes, float* x, std::size_t count, float* h,
                            float* g, float* wet_left, float* wet_right) noexcept;

}  // namespace veltrane::fx
