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

// The outputs of frames whose newest positions lie two apart, a register of
// frames at a time: with the window of samples they read split into even and
// odd places, each tap meets the frames' samples side by side in one of
// them. Several decimators' registers are summed together, so each chain of
// additions waits on the others' rather than on itself. Each lane sums its
// output in the order of `fir_decimate`.
void fir_outputs_apart(const FirDecimator& decimator, std::span<const std::uint64_t> newest,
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

constexpr std::size_t kFirChunk = 16;
constexpr std::size_t kFirLine = kKaiserLowpassTaps + 2 * kFirChunk;
// Decimators summed together in one call, at most.
constexpr std::size_t kTogether = 16;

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

// A register of outputs from frame `first` of a window on.
struct FirBlock {
  const FirDecimator* decimator;
  const FirWindow* window;
  std::size_t first;
  float* outputs;
};

template <std::size_t B>
void fir_blocks_sse(const FirBlock* blocks) noexcept {
  const std::size_t taps = blocks[0].decimator->tap_count;
  __m128 sums[B];
  for (std::size_t b = 0; b < B; ++b) sums[b] = _mm_setzero_ps();
  for (std::size_t j = 0; j < taps; ++j) {
    for (std::size_t b = 0; b < B; ++b) {
      const FirBlock& block = blocks[b];
      const __m128 from =
          _mm_loadu_ps(fir_window_at(*block.window, taps - 1 + 2 * block.first - j));
      sums[b] = _mm_add_ps(sums[b], _mm_mul_ps(_mm_set1_ps(block.decimator->taps[j]), from));
    }
  }
  for (std::size_t b = 0; b < B; ++b) _mm_storeu_ps(blocks[b].outputs, sums[b]);
}

template <std::size_t B>
[[gnu::target("avx")]] void fir_blocks_avx(const FirBlock* blocks) noexcept {
  const std::size_t taps = blocks[0].decimator->tap_count;
  __m256 sums[B];
  for (std::size_t b = 0; b < B; ++b) sums[b] = _mm256_setzero_ps();
  for (std::size_t j = 0; j < taps; ++j) {
    for (std::size_t b = 0; b < B; ++b) {
      const FirBlock& block = blocks[b];
      const __m256 from =
          _mm256_loadu_ps(fir_window_at(*block.window, taps - 1 + 2 * block.first - j));
      sums[b] =
          _mm256_add_ps(sums[b], _mm256_mul_ps(_mm256_set1_ps(block.decimator->taps[j]), from));
    }
  }
  for (std::size_t b = 0; b < B; ++b) _mm256_storeu_ps(blocks[b].outputs, sums[b]);
}

// Blocks of one tap count, four together where there are four.
void fir_run_blocks(const FirBlock* blocks, std::size_t count, bool avx) noexcept {
  std::size_t b = 0;
  for (; b + 4 <= count; b += 4)
    avx ? fir_blocks_avx<4>(blocks + b) : fir_blocks_sse<4>(blocks + b);
  switch (count - b) {
    case 3:
      avx ? fir_blocks_avx<3>(blocks + b) : fir_blocks_sse<3>(blocks + b);
      break;
    case 2:
      avx ? fir_blocks_avx<2>(blocks + b) : fir_blocks_sse<2>(blocks + b);
      break;
    case 1:
      avx ? fir_blocks_avx<1>(blocks + b) : fir_blocks_sse<1>(blocks + b);
      break;
    default:
      break;
  }
}

// An output from the window alone, in the same order.
float fir_window_output(const FirDecimator& decimator, const FirWindow& window,
                        std::size_t frame) noexcept {
  const std::size_t taps = decimator.tap_count;
  float sum = 0.0f;
  for (std::size_t j = 0; j < taps; ++j) {
    sum += decimator.taps[j] * *fir_window_at(window, taps - 1 + 2 * frame - j);
  }
  return sum;
}

bool fir_frames_two_apart(std::span<const std::uint64_t> newest) noexcept {
  for (std::size_t k = 1; k < newest.size(); ++k) {
    if (((newest[k] - newest[0]) & kFirMask) != 2 * k) return false;
  }
  return true;
}

// Up to `kTogether` jobs of at most `kFirChunk` frames two apart, all with
// the first one's tap count.
void fir_outputs_chunks(const FirOutputs* jobs, std::size_t count, bool avx) noexcept {
  const std::size_t width = avx ? 8 : 4;
  std::array<FirWindow, kTogether> windows;
  std::array<FirBlock, kTogether * kFirChunk / 4> blocks;
  std::size_t block_count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const FirOutputs& job = jobs[i];
    const std::size_t frames = std::min(job.newest.size(), job.outputs.size());
    fir_window_fill(*job.decimator, job.newest[0], frames, windows[i]);
    std::size_t k = 0;
    for (; k + width <= frames; k += width) {
      blocks[block_count++] = FirBlock{job.decimator, &windows[i], k, job.outputs.data() + k};
    }
    for (; k < frames; ++k) job.outputs[k] = fir_window_output(*job.decimator, windows[i], k);
  }
  fir_run_blocks(blocks.data(), block_count, avx);
}

}  // namespace

void fir_decimate_outputs_together(std::span<const FirOutputs> jobs) noexcept {
  const bool avx = cpu::active_vector_level() >= cpu::VectorLevel::Avx;
  // Jobs taken together, in chunks of frames, one tap count a run; any
  // other job alone.
  std::array<FirOutputs, kTogether> run;
  std::size_t run_count = 0;
  const auto flush = [&] {
    if (run_count != 0) fir_outputs_chunks(run.data(), run_count, avx);
    run_count = 0;
  };
  for (const FirOutputs& job : jobs) {
    const std::size_t frames = std::min(job.newest.size(), job.outputs.size());
    if (frames == 0) continue;
    if (job.decimator->tap_count == 0 || !fir_frames_two_apart(job.newest.first(frames))) {
      fir_outputs_apart(*job.decimator, job.newest, job.outputs);
      continue;
    }
    for (std::size_t k = 0; k < frames; k += kFirChunk) {
      const std::size_t n = std::min(kFirChunk, frames - k);
      if (run_count == kTogether ||
          (run_count != 0 && run[0].decimator->tap_count != job.decimator->tap_count)) {
        flush();
      }
      run[run_count++] =
          FirOutputs{job.decimator, job.newest.subspan(k, n), job.outputs.subspan(k, n)};
    }
  }
  flush();
}

void fir_decimate_outputs(const FirDecimator& decimator, std::span<const std::uint64_t> newest,
                          std::span<float> outputs) noexcept {
  const FirOutputs job{&decimator, newest, outputs};
  fir_decimate_outputs_together({&job, 1});
}

namespace {

// The half-band's outputs for consecutive input pairs a register at a time:
// each pair's newest sample lies two after the previous pair's, so with the
// window of past and new samples split into even and odd places each
// coefficient meets the pairs' samples side by side, and the centre tap
// those of the other places. Several stages' registers are summed together.
// Each lane sums its output in the order of `halfband_decimate_output`.
constexpr std::size_t kHalfbandChunkFrames = 16;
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

// The window's samples: from the ring before the new samples, from
// `input_pairs` after. The past ends on an odd place, so each pair's first
// sample takes an odd place and its second an even one.
void halfband_window_fill(const HalfbandStage& stage, const float* input_pairs, std::size_t pairs,
                          HalfbandWindow& window) noexcept {
  const std::uint64_t start = stage.decimation_index - (kHalfbandPast - 1);
  for (std::size_t m = 0; 2 * m < kHalfbandPast; ++m) {
    window.even[m] = stage.decimation[(start + 2 * m) & kHalfbandMask];
  }
  for (std::size_t m = 0; 2 * m + 1 < kHalfbandPast; ++m) {
    window.odd[m] = stage.decimation[(start + 2 * m + 1) & kHalfbandMask];
  }
  constexpr std::size_t kOddFrom = (kHalfbandPast - 1) / 2;
  constexpr std::size_t kEvenFrom = (kHalfbandPast + 1) / 2;
  for (std::size_t q = 0; q < pairs; ++q) {
    window.odd[kOddFrom + q] = input_pairs[2 * q];
    window.even[kEvenFrom + q] = input_pairs[2 * q + 1];
  }
}

// Pair p's newest sample lies at kHalfbandPast + 2p + 1 (even), each
// coefficient i's sample 2i before it, the centre's kHalfbandCentre before.
constexpr std::size_t kHalfbandNewestHalf = (kHalfbandPast + 1) / 2;
constexpr std::size_t kHalfbandCentreHalf = (kHalfbandPast + 1 - kHalfbandCentre) / 2;

struct HalfbandBlock {
  const HalfbandCoefficients* coefficients;
  const HalfbandWindow* window;
  std::size_t first;
  float* outputs;
};

template <std::size_t B>
void halfband_blocks_sse(const HalfbandBlock* blocks) noexcept {
  __m128 sums[B];
  for (std::size_t b = 0; b < B; ++b) sums[b] = _mm_setzero_ps();
  for (std::size_t i = 0; i < kHalfbandCoefficients; ++i) {
    for (std::size_t b = 0; b < B; ++b) {
      const HalfbandBlock& block = blocks[b];
      const __m128 from =
          _mm_loadu_ps(block.window->even.data() + kHalfbandNewestHalf + block.first - i);
      sums[b] = _mm_add_ps(sums[b], _mm_mul_ps(_mm_set1_ps((*block.coefficients)[i]), from));
    }
  }
  for (std::size_t b = 0; b < B; ++b) {
    const __m128 centre =
        _mm_loadu_ps(blocks[b].window->odd.data() + kHalfbandCentreHalf + blocks[b].first);
    _mm_storeu_ps(blocks[b].outputs, _mm_add_ps(sums[b], _mm_mul_ps(_mm_set1_ps(0.5f), centre)));
  }
}

template <std::size_t B>
[[gnu::target("avx")]] void halfband_blocks_avx(const HalfbandBlock* blocks) noexcept {
  __m256 sums[B];
  for (std::size_t b = 0; b < B; ++b) sums[b] = _mm256_setzero_ps();
  for (std::size_t i = 0; i < kHalfbandCoefficients; ++i) {
    for (std::size_t b = 0; b < B; ++b) {
      const HalfbandBlock& block = blocks[b];
      const __m256 from =
          _mm256_loadu_ps(block.window->even.data() + kHalfbandNewestHalf + block.first - i);
      sums[b] =
          _mm256_add_ps(sums[b], _mm256_mul_ps(_mm256_set1_ps((*block.coefficients)[i]), from));
    }
  }
  for (std::size_t b = 0; b < B; ++b) {
    const __m256 centre =
        _mm256_loadu_ps(blocks[b].window->odd.data() + kHalfbandCentreHalf + blocks[b].first);
    _mm256_storeu_ps(blocks[b].outputs,
                     _mm256_add_ps(sums[b], _mm256_mul_ps(_mm256_set1_ps(0.5f), centre)));
  }
}

void halfband_run_blocks(const HalfbandBlock* blocks, std::size_t count, bool avx) noexcept {
  std::size_t b = 0;
  for (; b + 4 <= count; b += 4) {
    avx ? halfband_blocks_avx<4>(blocks + b) : halfband_blocks_sse<4>(blocks + b);
  }
  switch (count - b) {
    case 3:
      avx ? halfband_blocks_avx<3>(blocks + b) : halfband_blocks_sse<3>(blocks + b);
      break;
    case 2:
      avx ? halfband_blocks_avx<2>(blocks + b) : halfband_blocks_sse<2>(blocks + b);
      break;
    case 1:
      avx ? halfband_blocks_avx<1>(blocks + b) : halfband_blocks_sse<1>(blocks + b);
      break;
    default:
      break;
  }
}

// An output from the window alone, in the same order.
float halfband_window_output(const HalfbandCoefficients& coefficients, const HalfbandWindow& window,
                             std::size_t pair) noexcept {
  float sum = 0.0f;
  for (std::size_t i = 0; i < kHalfbandCoefficients; ++i) {
    sum += coefficients[i] * window.even[kHalfbandNewestHalf + pair - i];
  }
  return sum + 0.5f * window.odd[kHalfbandCentreHalf + pair];
}

// Up to `kTogether` four-times jobs' frames from frame `from` on, at most
// `kHalfbandChunkFrames` each: the half-band outputs, then each job's stores
// in its frames' order.
void store_quarter_chunks(const DownsamplerFrames* jobs, std::size_t count, std::size_t from,
                          bool avx) {
  const std::size_t width = avx ? 8 : 4;
  std::array<HalfbandWindow, kTogether> windows;
  std::array<std::array<float, kHalfbandChunkPairs>, kTogether> halved;
  std::array<HalfbandBlock, kTogether * kHalfbandChunkPairs / 4> blocks;
  std::size_t block_count = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const DownsamplerFrames& job = jobs[i];
    if (from >= job.newest.size()) continue;
    const std::size_t pairs = 2 * std::min(kHalfbandChunkFrames, job.newest.size() - from);
    Downsampler& downsampler = *job.downsampler;
    halfband_window_fill(downsampler.stage, job.samples.data() + 4 * from, pairs, windows[i]);
    std::size_t p = 0;
    for (; p + width <= pairs; p += width) {
      blocks[block_count++] =
          HalfbandBlock{&downsampler.halfband, &windows[i], p, halved[i].data() + p};
    }
    for (; p < pairs; ++p) {
      halved[i][p] = halfband_window_output(downsampler.halfband, windows[i], p);
    }
  }
  halfband_run_blocks(blocks.data(), block_count, avx);
  for (std::size_t i = 0; i < count; ++i) {
    const DownsamplerFrames& job = jobs[i];
    if (from >= job.newest.size()) continue;
    const std::size_t frames = std::min(kHalfbandChunkFrames, job.newest.size() - from);
    Downsampler& downsampler = *job.downsampler;
    const float* samples = job.samples.data() + 4 * from;
    HalfbandStage& stage = downsampler.stage;
    for (std::size_t k = 0; k < 4 * frames; ++k) {
      stage.decimation[(stage.decimation_index + 1 + k) & kHalfbandMask] = samples[k];
    }
    stage.decimation_index = (stage.decimation_index + 4 * frames) & kHalfbandMask;
    for (std::size_t f = 0; f < frames; ++f) {
      job.newest[from + f] =
          fir_store_pair(downsampler.fir, halved[i][2 * f], halved[i][2 * f + 1]);
    }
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

void downsampler_store_frames_together(std::span<const DownsamplerFrames> jobs) {
  for (const DownsamplerFrames& job : jobs) {
    const std::size_t ratio = oversampling_ratio(job.downsampler->factor);
    base::ensure(ratio == 2 || ratio == 4, "downsampler factor");
    base::ensure(job.samples.size() == ratio * job.newest.size(),
                 "downsampler takes a whole frame of sub-samples");
  }
  // Two half-band outputs a four-times frame, taken for several frames of
  // several jobs at a time; each frame's pair then enters the FIR stage in
  // order.
  const bool avx = cpu::active_vector_level() >= cpu::VectorLevel::Avx;
  std::array<DownsamplerFrames, kTogether> quarter;
  std::size_t quarter_count = 0;
  std::size_t longest = 0;
  const auto flush = [&] {
    for (std::size_t from = 0; from < longest; from += kHalfbandChunkFrames) {
      store_quarter_chunks(quarter.data(), quarter_count, from, avx);
    }
    quarter_count = 0;
    longest = 0;
  };
  for (const DownsamplerFrames& job : jobs) {
    Downsampler& downsampler = *job.downsampler;
    if (downsampler.factor == OversamplingFactor::Two) {
      for (std::size_t k = 0; k < job.newest.size(); ++k) {
        job.newest[k] = fir_store_pair(downsampler.fir, job.samples[2 * k], job.samples[2 * k + 1]);
      }
      continue;
    }
    if (quarter_count == kTogether) flush();
    quarter[quarter_count++] = job;
    longest = std::max(longest, job.newest.size());
  }
  flush();
}

void downsampler_store_frames(Downsampler& downsampler, std::span<const float> samples,
                              std::span<std::uint64_t> newest) {
  const DownsamplerFrames job{&downsampler, samples, newest};
  downsampler_store_frames_together({&job, 1});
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
