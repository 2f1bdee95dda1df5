#include "core/fx/oversample/downsampler.hpp"

#include <immintrin.h>

#include <algorithm>

#include "core/base/internal_error.hpp"
#include "core/fx/kernels/kaiser_sinc.hpp"
#include "platform/cpu/cpu_features.hpp"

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

namespace {

// Outputs summed a register at a time: the newest positions of consecutive
// frames lie two apart, so with the window's even and odd places apart each
// tap meets the frames' samples side by side in one of them. Each lane sums
// its output in the order of `fir_decimate`.
constexpr std::size_t kFirChunk = 16;
constexpr std::size_t kFirLine = kKaiserLowpassTaps + 2 * kFirChunk;

struct FirWindow {
  alignas(32) std::array<float, kFirLine / 2 + 1> even;
  alignas(32) std::array<float, kFirLine / 2 + 1> odd;
};

// The places from the oldest sample the first output reads to the newest
// the last one reads, `count` outputs two apart.
void fir_window_fill(const FirDecimator& decimator, std::uint64_t first_newest, std::size_t count,
                     FirWindow& window) noexcept {
  const std::size_t used = decimator.tap_count - 1 + 2 * count - 1;
  const std::uint64_t start = first_newest - (decimator.tap_count - 1);
  for (std::size_t m = 0; 2 * m < used; ++m) {
    window.even[m] = decimator.history[(start + 2 * m) & kFirMask];
    window.odd[m] = decimator.history[(start + 2 * m + 1) & kFirMask];
  }
}

const float* fir_window_at(const FirWindow& window, std::size_t at) noexcept {
  return (at % 2 == 0 ? window.even.data() : window.odd.data()) + at / 2;
}

void fir_window_outputs_sse(const FirDecimator& decimator, const FirWindow& window,
                            std::size_t first, float* outputs) noexcept {
  const std::size_t taps = decimator.tap_count;
  __m128 sum = _mm_setzero_ps();
  for (std::size_t j = 0; j < taps; ++j) {
    const __m128 from = _mm_loadu_ps(fir_window_at(window, taps - 1 + 2 * first - j));
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(decimator.taps[j]), from));
  }
  _mm_storeu_ps(outputs, sum);
}

[[gnu::target("avx")]] void fir_window_outputs_avx(const FirDecimator& decimator,
                                                   const FirWindow& window, std::size_t first,
                                                   float* outputs) noexcept {
  const std::size_t taps = decimator.tap_count;
  __m256 sum = _mm256_setzero_ps();
  for (std::size_t j = 0; j < taps; ++j) {
    const __m256 from = _mm256_loadu_ps(fir_window_at(window, taps - 1 + 2 * first - j));
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(decimator.taps[j]), from));
  }
  _mm256_storeu_ps(outputs, sum);
}

bool fir_frames_two_apart(const std::uint64_t* newest, std::size_t count) noexcept {
  for (std::size_t k = 1; k < count; ++k) {
    if (((newest[k] - newest[0]) & kFirMask) != 2 * k) return false;
  }
  return true;
}

// The outputs of up to `kFirChunk` frames two apart: whole registers from
// the window, the rest side by side from the history.
void fir_chunk_outputs(const FirDecimator& decimator, const std::uint64_t* newest,
                       std::size_t count, bool avx, float* outputs) noexcept {
  FirWindow window;
  std::size_t k = 0;
  if (count >= 4) {
    fir_window_fill(decimator, newest[0], count, window);
    if (avx) {
      for (; k + 8 <= count; k += 8) fir_window_outputs_avx(decimator, window, k, outputs + k);
    }
    for (; k + 4 <= count; k += 4) fir_window_outputs_sse(decimator, window, k, outputs + k);
  }
  if (k + 2 <= count) {
    fir_outputs_side_by_side<2>(decimator, newest + k, outputs + k);
    k += 2;
  }
  if (k < count) fir_outputs_side_by_side<1>(decimator, newest + k, outputs + k);
}

}  // namespace

void fir_decimate_outputs(const FirDecimator& decimator, std::span<const std::uint64_t> newest,
                          std::span<float> outputs) noexcept {
  const std::size_t count = std::min(newest.size(), outputs.size());
  if (count >= 4 && decimator.tap_count >= 1 && fir_frames_two_apart(newest.data(), count)) {
    const bool avx = cpu::active_vector_level() >= cpu::VectorLevel::Avx;
    for (std::size_t k = 0; k < count; k += kFirChunk) {
      fir_chunk_outputs(decimator, newest.data() + k, std::min(kFirChunk, count - k), avx,
                        outputs.data() + k);
    }
    return;
  }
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

namespace {

// The half-band's outputs for consecutive input pairs a register at a time:
// each pair's newest sample lies two after the previous pair's, so with the
// window of past and new samples split into even and odd places each
// coefficient meets the pairs' samples side by side, and the centre tap
// those of the other places. Each lane sums its output in the order of
// `halfband_decimate_output`.
constexpr std::size_t kHalfbandChunkFrames = 8;
constexpr std::size_t kHalfbandChunkPairs = 2 * kHalfbandChunkFrames;
// Samples before the first pair that its output reads: its newest sample
// lies at 2 * (coefficients - 1) in the window.
constexpr std::size_t kHalfbandPast = 2 * kHalfbandCoefficients - 3;
static_assert(kHalfbandPast % 2 == 1 && kHalfbandPast < kHalfbandMask + 1);
static_assert(kHalfbandCentre % 2 == 1);

struct HalfbandWindow {
  alignas(32) std::array<float, (kHalfbandPast + 2 * kHalfbandChunkPairs) / 2 + 1> even;
  alignas(32) std::array<float, (kHalfbandPast + 2 * kHalfbandChunkPairs) / 2 + 1> odd;
};

// The window's sample `at`: from the ring before the new samples, from
// `input_pairs` after.
void halfband_window_fill(const HalfbandStage& stage, const float* input_pairs, std::size_t pairs,
                          HalfbandWindow& window) noexcept {
  const std::uint64_t start = stage.decimation_index - (kHalfbandPast - 1);
  const std::size_t used = kHalfbandPast + 2 * pairs;
  for (std::size_t at = 0; at < used; ++at) {
    const float sample = at < kHalfbandPast ? stage.decimation[(start + at) & kHalfbandMask]
                                            : input_pairs[at - kHalfbandPast];
    (at % 2 == 0 ? window.even : window.odd)[at / 2] = sample;
  }
}

// Pair p's newest sample lies at kHalfbandPast + 2p + 1 (even), each
// coefficient i's sample 2i before it, the centre's kHalfbandCentre before.
constexpr std::size_t kHalfbandNewestHalf = (kHalfbandPast + 1) / 2;
constexpr std::size_t kHalfbandCentreHalf = (kHalfbandPast + 1 - kHalfbandCentre) / 2;

void halfband_window_outputs_sse(const HalfbandCoefficients& coefficients,
                                 const HalfbandWindow& window, std::size_t first,
                                 float* outputs) noexcept {
  __m128 sum = _mm_setzero_ps();
  for (std::size_t i = 0; i < kHalfbandCoefficients; ++i) {
    const __m128 from = _mm_loadu_ps(window.even.data() + kHalfbandNewestHalf + first - i);
    sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(coefficients[i]), from));
  }
  const __m128 centre = _mm_loadu_ps(window.odd.data() + kHalfbandCentreHalf + first);
  _mm_storeu_ps(outputs, _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(0.5f), centre)));
}

[[gnu::target("avx")]] void halfband_window_outputs_avx(const HalfbandCoefficients& coefficients,
                                                        const HalfbandWindow& window,
                                                        std::size_t first,
                                                        float* outputs) noexcept {
  __m256 sum = _mm256_setzero_ps();
  for (std::size_t i = 0; i < kHalfbandCoefficients; ++i) {
    const __m256 from = _mm256_loadu_ps(window.even.data() + kHalfbandNewestHalf + first - i);
    sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(coefficients[i]), from));
  }
  const __m256 centre = _mm256_loadu_ps(window.odd.data() + kHalfbandCentreHalf + first);
  _mm256_storeu_ps(outputs, _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(0.5f), centre)));
}

// `halfband_decimate_block` of up to `kHalfbandChunkPairs` pairs.
void halfband_chunk(HalfbandStage& stage, const HalfbandCoefficients& coefficients,
                    const float* input_pairs, std::size_t pairs, bool avx,
                    float* outputs) noexcept {
  if (pairs < 4) {
    halfband_decimate_block(stage, coefficients, std::span<const float>(input_pairs, 2 * pairs),
                            std::span<float>(outputs, pairs));
    return;
  }
  HalfbandWindow window;
  halfband_window_fill(stage, input_pairs, pairs, window);
  std::size_t p = 0;
  if (avx) {
    for (; p + 8 <= pairs; p += 8)
      halfband_window_outputs_avx(coefficients, window, p, outputs + p);
  }
  for (; p + 4 <= pairs; p += 4) halfband_window_outputs_sse(coefficients, window, p, outputs + p);
  // The rest one by one from the ring, each after its own stores.
  for (std::size_t q = 0; q < p; ++q) {
    halfband_store(stage, input_pairs[2 * q]);
    halfband_store(stage, input_pairs[2 * q + 1]);
  }
  for (; p < pairs; ++p) {
    halfband_store(stage, input_pairs[2 * p]);
    halfband_store(stage, input_pairs[2 * p + 1]);
    outputs[p] = halfband_decimate_output(stage, coefficients);
  }
}

}  // namespace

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
  // Two half-band outputs a frame, taken for several frames at a time; each
  // frame's pair then enters the FIR stage in order.
  const bool avx = cpu::active_vector_level() >= cpu::VectorLevel::Avx;
  for (std::size_t k = 0; k < newest.size(); k += kHalfbandChunkFrames) {
    const std::size_t frames = std::min(kHalfbandChunkFrames, newest.size() - k);
    std::array<float, 2 * kHalfbandChunkFrames> halved{};
    halfband_chunk(downsampler.stage, downsampler.halfband, samples.data() + 4 * k, 2 * frames, avx,
                   halved.data());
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
