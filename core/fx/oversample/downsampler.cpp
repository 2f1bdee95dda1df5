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
  std::size_t pair = 0;
  // Two outputs at a time: both sums run side by side, each in its own
  // order, so neither waits on the other's chain of additions. The ring
  // still holds the earlier output's window after the later pair is stored.
  static_assert(2 * (kHalfbandCoefficients - 1) + 2 <= kHalfbandMask);
  for (; pair + 1 < pairs; pair += 2) {
    halfband_store(stage, input_pairs[2 * pair]);
    halfband_store(stage, input_pairs[2 * pair + 1]);
    const std::uint64_t earlier = stage.decimation_index;
    halfband_store(stage, input_pairs[2 * pair + 2]);
    halfband_store(stage, input_pairs[2 * pair + 3]);
    const std::uint64_t later = stage.decimation_index;
    float first = 0.0f;
    float second = 0.0f;
    for (std::size_t i = 0; i < kHalfbandCoefficients; ++i) {
      first += coefficients[i] * stage.decimation[(earlier - 2 * i) & kHalfbandMask];
      second += coefficients[i] * stage.decimation[(later - 2 * i) & kHalfbandMask];
    }
    outputs[pair] = first + 0.5f * stage.decimation[(earlier - kHalfbandCentre) & kHalfbandMask];
    outputs[pair + 1] = second + 0.5f * stage.decimation[(later - kHalfbandCentre) & kHalfbandMask];
  }
  for (; pair < pairs; ++pair) {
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

std::uint64_t downsampler_store(Downsampler& downsampler, std::span<const float> samples) {
  switch (downsampler.factor) {
    case OversamplingFactor::Two:
      base::ensure(samples.size() >= 2, "downsampler takes a whole frame of sub-samples");
      return fir_store_pair(downsampler.fir, samples[0], samples[1]);
    case OversamplingFactor::Four: {
      base::ensure(samples.size() >= 4, "downsampler takes a whole frame of sub-samples");
      std::array<float, 2> halved{};
      halfband_decimate_block(downsampler.stage, downsampler.halfband, samples.first(4), halved);
      return fir_store_pair(downsampler.fir, halved[0], halved[1]);
    }
    case OversamplingFactor::One:
      break;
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
