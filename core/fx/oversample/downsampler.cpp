#include "core/fx/oversample/downsampler.hpp"

#include <algorithm>

#include "core/base/internal_error.hpp"
#include "core/fx/kernels/kaiser_sinc.hpp"

namespace veltrane::fx {
namespace {

constexpr std::uint64_t kHalfbandMask = 63;
constexpr std::uint64_t kFirMask = 127;
// The half-band's centre tap (0.5) meets the sample this far behind the newest.
constexpr std::uint64_t kHalfbandCentre = 23;

void halfband_store(HalfbandStage& stage, float sample) noexcept {
  stage.decimation_index = (stage.decimation_index + 1) & kHalfbandMask;
  stage.decimation[stage.decimation_index] = sample;
}

}  // namespace

float halfband_decimate_output(const HalfbandStage& stage,
                               const HalfbandCoefficients& coefficients) noexcept {
  const std::uint64_t newest = stage.decimation_index;
  float sum = 0.0f;
  for (std::size_t i = 0; i < kHalfbandCoefficients; ++i) {
    sum += coefficients[i] * stage.decimation[(newest - 2 * i) & kHalfbandMask];
  }
  return sum + 0.5f * stage.decimation[(newest - kHalfbandCentre) & kHalfbandMask];
}

namespace {

// `Pairs` input pairs stored, then their outputs summed side by side, each
// in the order of `halfband_decimate_output`, so none waits on another's
// chain of additions. The ring still holds the earliest output's window
// once the later pairs are stored.
template <std::size_t Pairs>
void halfband_pairs_side_by_side(HalfbandStage& stage, const HalfbandCoefficients& coefficients,
                                 const float* input_pairs, float* outputs) noexcept {
  static_assert(2 * (kHalfbandCoefficients - 1) + 2 * (Pairs - 1) <= kHalfbandMask);
  std::array<std::uint64_t, Pairs> newest{};
  for (std::size_t k = 0; k < Pairs; ++k) {
    halfband_store(stage, input_pairs[2 * k]);
    halfband_store(stage, input_pairs[2 * k + 1]);
    newest[k] = stage.decimation_index;
  }
  std::array<float, Pairs> sums{};
  for (std::size_t i = 0; i < kHalfbandCoefficients; ++i) {
    const float coefficient = coefficients[i];
#pragma GCC unroll 4
    for (std::size_t k = 0; k < Pairs; ++k) {
      sums[k] += coefficient * stage.decimation[(newest[k] - 2 * i) & kHalfbandMask];
    }
  }
  for (std::size_t k = 0; k < Pairs; ++k) {
    outputs[k] = sums[k] + 0.5f * stage.decimation[(newest[k] - kHalfbandCentre) & kHalfbandMask];
  }
}

}  // namespace

void halfband_decimate_block(HalfbandStage& stage, const HalfbandCoefficients& coefficients,
                             std::span<const float> input_pairs,
                             std::span<float> outputs) noexcept {
  const std::size_t pairs = std::min(input_pairs.size() / 2, outputs.size());
  std::size_t pair = 0;
  for (; pair + 4 <= pairs; pair += 4) {
    halfband_pairs_side_by_side<4>(stage, coefficients, input_pairs.data() + 2 * pair,
                                   outputs.data() + pair);
  }
  if (pair + 2 <= pairs) {
    halfband_pairs_side_by_side<2>(stage, coefficients, input_pairs.data() + 2 * pair,
                                   outputs.data() + pair);
    pair += 2;
  }
  if (pair < pairs) {
    halfband_store(stage, input_pairs[2 * pair]);
    halfband_store(stage, input_pairs[2 * pair + 1]);
    outputs[pair] = halfband_decimate_output(stage, coefficients);
  }
}

void fir_decimate(FirDecimator& decimator, std::span<const float> input_pairs,
                  std::span<float> outputs) noexcept {
  const std::size_t pairs = std::min(input_pairs.size() / 2, outputs.size());
  for (std::size_t pair = 0; pair < pairs; ++pair) {
    decimator.index = (decimator.index + 1) & kFirMask;
    decimator.history[decimator.index] = input_pairs[2 * pair];
    decimator.index = (decimator.index + 1) & kFirMask;
    decimator.history[decimator.index] = input_pairs[2 * pair + 1];
    const std::uint64_t newest = decimator.index;
    float sum = 0.0f;
    for (std::size_t j = 0; j < decimator.tap_count; ++j) {
      sum += decimator.taps[j] * decimator.history[(newest - j) & kFirMask];
    }
    outputs[pair] = sum;
  }
}

std::uint64_t fir_store_pair(FirDecimator& decimator, float first, float second) noexcept {
  decimator.index = (decimator.index + 1) & kFirMask;
  decimator.history[decimator.index] = first;
  decimator.index = (decimator.index + 1) & kFirMask;
  decimator.history[decimator.index] = second;
  return decimator.index;
}

namespace {

static_assert(kKaiserLowpassTaps + 2 * kFirLaterPairs <= kFirMask + 1);

// `Count` outputs' sums side by side, each in the order of `fir_decimate`.
template <std::size_t Count>
void fir_outputs_side_by_side(const FirDecimator& decimator, const std::uint64_t* newest,
                              float* outputs) noexcept {
  std::array<float, Count> sums{};
  for (std::size_t j = 0; j < decimator.tap_count; ++j) {
    const float tap = decimator.taps[j];
#pragma GCC unroll 8
    for (std::size_t k = 0; k < Count; ++k) {
      sums[k] += tap * decimator.history[(newest[k] - j) & kFirMask];
    }
  }
  for (std::size_t k = 0; k < Count; ++k) outputs[k] = sums[k];
}

}  // namespace

void fir_decimate_outputs(const FirDecimator& decimator, std::span<const std::uint64_t> newest,
                          std::span<float> outputs) noexcept {
  const std::size_t count = std::min(newest.size(), outputs.size());
  std::size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    fir_outputs_side_by_side<8>(decimator, newest.data() + k, outputs.data() + k);
  }
  if (k + 4 <= count) {
    fir_outputs_side_by_side<4>(decimator, newest.data() + k, outputs.data() + k);
    k += 4;
  }
  if (k + 2 <= count) {
    fir_outputs_side_by_side<2>(decimator, newest.data() + k, outputs.data() + k);
    k += 2;
  }
  if (k < count) fir_outputs_side_by_side<1>(decimator, newest.data() + k, outputs.data() + k);
}

Downsampler downsampler_new(OversamplingFactor factor, std::size_t first, std::size_t end) {
  base::ensure(first < end && end <= kKaiserLowpassTaps, "downsampler tap range");
  base::ensure(factor == OversamplingFactor::One || factor == OversamplingFactor::Two ||
                   factor == OversamplingFactor::Four,
               "downsampler factor");
  Downsampler downsampler;
  downsampler.fir.tap_count =
      kaiser_sinc_taps(first, end, kKaiserLowpassCentre, kaiser_sinc_norm(), downsampler.fir.taps);
  downsampler.halfband = design_halfband_kaiser_24();
  downsampler.factor = factor;
  return downsampler;
}

float downsampler_process(Downsampler& downsampler, std::span<const float> samples) {
  base::ensure(samples.size() >= oversampling_ratio(downsampler.factor),
               "downsampler takes a whole frame of sub-samples");
  float output = 0.0f;
  switch (downsampler.factor) {
    case OversamplingFactor::One:
      return samples[0];
    case OversamplingFactor::Two:
      fir_decimate(downsampler.fir, samples.first(2), {&output, 1});
      return output;
    case OversamplingFactor::Four: {
      std::array<float, 2> halved{};
      halfband_decimate_block(downsampler.stage, downsampler.halfband, samples.first(4), halved);
      fir_decimate(downsampler.fir, halved, {&output, 1});
      return output;
    }
  }
  base::internal_error("downsampler factor");
}

void downsampler_store_frames(Downsampler& downsampler, std::span<const float> samples,
                              std::span<std::uint64_t> newest) {
  const std::size_t ratio = oversampling_ratio(downsampler.factor);
  base::ensure(ratio == 2 || ratio == 4, "downsampler factor");
  base::ensure(samples.size() == ratio * newest.size(),
               "downsampler takes a whole frame of sub-samples");
  if (ratio == 2) {
    for (std::size_t k = 0; k < newest.size(); ++k) {
      newest[k] = fir_store_pair(downsampler.fir, samples[2 * k], samples[2 * k + 1]);
    }
    return;
  }
  // Two half-band outputs a frame, taken for two frames at a time; each
  // frame's pair then enters the FIR stage in order.
  constexpr std::size_t kFramesAtOnce = 2;
  for (std::size_t k = 0; k < newest.size(); k += kFramesAtOnce) {
    const std::size_t frames = std::min(kFramesAtOnce, newest.size() - k);
    std::array<float, 2 * kFramesAtOnce> halved{};
    halfband_decimate_block(downsampler.stage, downsampler.halfband,
                            samples.subspan(4 * k, 4 * frames),
                            std::span<float>(halved.data(), 2 * frames));
    for (std::size_t f = 0; f < frames; ++f) {
      newest[k + f] = fir_store_pair(downsampler.fir, halved[2 * f], halved[2 * f + 1]);
    }
  }
}

bool downsampler_copy_state(Downsampler& target, const Downsampler& source) {
  if (target.factor != source.factor) return false;
  base::ensure(target.fir.tap_count == source.fir.tap_count, "downsampler taps length mismatch");
  target = source;
  return true;
}

void downsampler_reset(Downsampler& downsampler) noexcept {
  downsampler.fir.history.fill(0.0f);
  downsampler.fir.index = 0;
  downsampler.stage = HalfbandStage{};
}

}  // namespace veltrane::fx
