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

void halfband_decimate_block(HalfbandStage& stage, const HalfbandCoefficients& coefficients,
                             std::span<const float> input_pairs,
                             std::span<float> outputs) noexcept {
  const std::size_t pairs = std::min(input_pairs.size() / 2, outputs.size());
  for (std::size_t pair = 0; pair < pairs; ++pair) {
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
