// A stereo delay's stretch at rest in AVX registers: the modulated reads of
// both lines four frames a step with the feedback filters close behind, and
// the wet mix. Each lane does the frame function's operations in its order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::fx {

// The longest stretch the reads take.
inline constexpr std::size_t kStereoDelayRestStretch = 64;

// The two lines (of one length and one write position) and the reads' fixed
// terms: each side's time, the modulation depth in frames and the right
// side's phase.
struct StereoDelayRestLines {
  const float* left = nullptr;
  const float* right = nullptr;
  std::uint64_t length = 0;
  std::uint64_t write = 0;
  double left_time = 0;
  double right_time = 0;
  double depth = 0;
  double sin_phi = 0;
  double cos_phi = 1;
};

// The feedback filters' factors and states (the low cut runs where its
// factor is not 0), and the envelope's.
struct StereoDelayRestFilters {
  float low_factor = 0;
  float high_factor = 1;
  float attack = 1;
  float release = 1;
  float low_left = 0;
  float low_right = 0;
  float high_left = 0;
  float high_right = 0;
  float envelope = 0;
};

// The reads of the first frames of a stretch at rest whose samples were
// all pushed before the first of them (at most `count` and the longest
// stretch): both sides' linear and cubic reads, interleaved left and
// right; then, four frames at a time behind the reads, the feedback filters
// and the envelope from each frame's `level` as the frame function steps
// them, each frame's filter outputs (left, right), envelope and a 0 in
// `rows`. Returns the number of frames read, over which `filters` moved
// on. Only called where the processor has AVX, and on lines shorter than
// 2^30 frames.
std::size_t stereo_delay_rest_reads_avx(const StereoDelayRestLines& lines,
                                        StereoDelayRestFilters& filters, const double* sine,
                                        const double* cosine, std::size_t count, const float* level,
                                        float* linear, float* cubic, float* rows) noexcept;

// The wet mix of `count` interleaved frames of `x` in place: each side's
// cubic read times 1 / (envelope * `duck` + 1), then the width when it is
// not 1, then `x` (1 - `mix`) plus the wet times `mix`. Only called where
// the processor has AVX.
void stereo_delay_rest_mix_avx(float* x, std::size_t count, const float* cubic,
                               const float* envelope, float duck, float width, bool narrowed,
                               float mix) noexcept;

}  // namespace veltrane::fx
