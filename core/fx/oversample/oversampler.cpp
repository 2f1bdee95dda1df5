/*
 * Raises one channel to four times its rate and brings it back, one frame at a time. A frame goes
 * through oversampler_up, is altered by the caller, then passes oversampler_decimate, which pushes
 * two samples into the history that oversampler_lowpass reads. Stage B serves both directions
 * through separate buffers and indices, so the two do not disturb each other. State carries over
 * between calls, so frames must arrive in order. oversampler_lowpass_block gives the same low-pass
 * for a run of frames laid out in a line.
 */
#include "core/fx/oversample/oversampler.hpp"

#include <emmintrin.h>

#include <algorithm>

#include "core/fx/oversample/filter_design.hpp"

namespace veltrane::fx {
namespace {

// Each mask is a power-of-two buffer size less one, so an unsigned subtraction that wraps below
// zero still lands right: (3 - 5) & 31 is 30.
constexpr std::uint64_t kInterpolationMask = 31;
constexpr std::uint64_t kDecimationMask = 63;
constexpr std::uint64_t kOversamplerFirMask = 127;
// The interpolator's odd phase is the centre tap: the sample this far back.
constexpr std::uint64_t kInterpolationCentre = 11;

std::array<float, 2> interpolate_one(HalfbandStage& stage, const HalfbandCoefficients& h,
                                     float x) noexcept {
  stage.interpolation_index = (stage.interpolation_index + 1) & kInterpolationMask;
  stage.interpolation[stage.interpolation_index] = x;
  const std::uint64_t newest = stage.interpolation_index;
  float sum = 0.0f;
  for (std::size_t k = 0; k < kHalfbandCoefficients; ++k) {
    sum += h[k] * stage.interpolation[(newest - k) & kInterpolationMask];
  }
  // The factor 2 makes up for the energy lost by doubling the rate; the centre tap of 0.5 doubled
  // is 1, so the second output is a plain delayed sample.
  return {2.0f * sum, stage.interpolation[(newest - kInterpolationCentre) & kInterpolationMask]};
}

void decimation_store(HalfbandStage& stage, float sample) noexcept {
  stage.decimation_index = (stage.decimation_index + 1) & kDecimationMask;
  stage.decimation[stage.decimation_index] = sample;
}

template <std::size_t N>
bool all_zero(const std::array<float, N>& buffer) noexcept {
  for (const float x : buffer) {
    // Written as a negated equality so that NaN, which equals nothing, counts as nonzero; negative
    // zero passes as zero.
    if (!(x == 0.0f)) return false;
  }
  return true;
}

}  // namespace

void halfband_interpolate(HalfbandStage& stage, const HalfbandCoefficients& coefficients,
                          std::span<const float> input, std::span<float> output_pairs) noexcept {
  // A trailing odd output slot is left untouched.
  const std::size_t count = std::min(input.size(), output_pairs.size() / 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::array<float, 2> pair = interpolate_one(stage, coefficients, input[i]);
    output_pairs[2 * i] = pair[0];
    output_pairs[2 * i + 1] = pair[1];
  }
}

Oversampler oversampler_new(OversamplingFactor factor) {
  Oversampler oversampler;
  const std::array<float, kKaiserLowpassTaps> taps = design_kaiser_lowpass_79();
  oversampler.taps.assign(taps.begin(), taps.end());
  oversampler.halfband = design_halfband_kaiser_24();
  oversampler.factor = factor;
  return oversampler;
}

void oversampler_reset(Oversampler& oversampler) noexcept {
  oversampler.history.fill(0.0f);
  oversampler.index = 0;
  oversampler.stage_a = HalfbandStage{};
  oversampler.stage_b = HalfbandStage{};
}

bool oversampler_is_quiescent(const Oversampler& oversampler) noexcept {
  // Stage A's decimation buffer is left out because this chain uses that stage only to
  // interpolate.
  return all_zero(oversampler.stage_a.interpolation) &&
         all_zero(oversampler.stage_b.interpolation) && all_zero(oversampler.stage_b.decimation) &&
         all_zero(oversampler.history);
}

std::array<float, 4> oversampler_up(Oversampler& oversampler, float x) noexcept {
  const HalfbandCoefficients& h = oversampler.halfband;
  const std::array<float, 2> u = interpolate_one(oversampler.stage_a, h, x);
  // Both calls advance stage B, so u[0], the earlier sample, must go first.
  const std::array<float, 2> first = interpolate_one(oversampler.stage_b, h, u[0]);
  const std::array<float, 2> second = interpolate_one(oversampler.stage_b, h, u[1]);
  return {first[0], first[1], second[0], second[1]};
}

float oversampler_down(Oversampler& oversampler, const std::array<float, 4>& s) noexcept {
  oversampler_decimate(oversampler, s);
  return oversampler_lowpass(oversampler);
}

void oversampler_decimate(Oversampler& oversampler, const std::array<float, 4>& s) noexcept {
  HalfbandStage& stage = oversampler.stage_b;
  // Outputs taken with s0 and s2 newest: this phase makes the chain's delay
  // a whole number of frames.
  decimation_store(stage, s[0]);
  const float w0 = halfband_decimate_output(stage, oversampler.halfband);
  // No output is taken here: w1 needs both s1 and s2 stored. s3 is stored after w1 and first
  // counts in the next frame's w0; taking w1 one sample later would shift the delay by a quarter
  // frame.
  decimation_store(stage, s[1]);
  decimation_store(stage, s[2]);
  const float w1 = halfband_decimate_output(stage, oversampler.halfband);
  decimation_store(stage, s[3]);
  oversampler.index = (oversampler.index + 1) & kOversamplerFirMask;
  oversampler.history[oversampler.index] = w0;
  oversampler.index = (oversampler.index + 1) & kOversamplerFirMask;
  oversampler.history[oversampler.index] = w1;
}

// Reads without advancing the index, so it must follow the decimation of its frame. The 79 taps
// fit within the 128 stored samples.
float oversampler_lowpass(const Oversampler& oversampler) noexcept {
  const std::uint64_t newest = oversampler.index;
  float sum = 0.0f;
  for (std::size_t j = 0; j < oversampler.taps.size(); ++j) {
    sum += oversampler.taps[j] * oversampler.history[(newest - j) & kOversamplerFirMask];
  }
  return sum;
}

void oversampler_history_tail(const Oversampler& oversampler, std::span<float> out) noexcept {
  const std::size_t count = std::min(out.size(), oversampler.history.size());
  for (std::size_t k = 0; k < count; ++k) {
    // k = 0 reads count - 1 positions back and the last k reads the newest. A tail of 77 samples,
    // taken before new frames are decimated, is the history that oversampler_lowpass_block wants
    // at the start of its line for 79 taps.
    out[k] = oversampler.history[(oversampler.index - (count - 1 - k)) & kOversamplerFirMask];
  }
}

void oversampler_lowpass_block(std::span<const float> taps, std::span<const float> line,
                               std::span<float> out) noexcept {
  const std::size_t tap_count = taps.size();
  // Keeps the unsigned subtractions below from wrapping; on this return out is left unwritten.
  if (tap_count < 2 || line.size() + 2 < tap_count) return;
  const std::size_t frames = std::min(out.size(), (line.size() + 2 - tap_count) / 2);
  // The line's even and odd places apart: four frames' newest samples lie
  // two apart, so each tap then meets four neighbours in one of them.
  constexpr std::size_t kMostLine = 2 * 128 + 2 * kKaiserLowpassTaps;
  std::array<float, kMostLine / 2 + 1> even;
  std::array<float, kMostLine / 2 + 1> odd;
  // With 79 taps and 128 frames this is 77 + 256 = 333, within the 414 allowed. A longer need
  // returns with out unwritten.
  const std::size_t used = std::min(line.size(), tap_count - 2 + 2 * frames);
  if (used > kMostLine) return;
  for (std::size_t i = 0; i < used; ++i) (i % 2 == 0 ? even : odd)[i / 2] = line[i];
  std::size_t f = 0;
  for (; f + 4 <= frames; f += 4) {
    __m128 sum = _mm_setzero_ps();
    for (std::size_t j = 0; j < tap_count; ++j) {
      // With 79 taps, f = 0 and j = 0 this is 78, so the load takes even[39] to even[42]: line
      // places 78, 80, 82 and 84, the newest samples of frames 0 to 3. The last load ends within
      // the filled part of the arrays, whose remainder is uninitialised.
      const std::size_t at = tap_count - 1 + 2 * f - j;
      const float* from = at % 2 == 0 ? even.data() + at / 2 : odd.data() + at / 2;
      // Each lane adds its taps in the same order as the scalar loop, since float sums depend on
      // order.
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(taps[j]), _mm_loadu_ps(from)));
    }
    _mm_storeu_ps(out.data() + f, sum);
  }
  // The up to three frames left over read the line directly.
  for (; f < frames; ++f) {
    float sum = 0.0f;
    for (std::size_t j = 0; j < tap_count; ++j) sum += taps[j] * line[tap_count - 1 + 2 * f - j];
    out[f] = sum;
  }
}

}  // namespace veltrane::fx
