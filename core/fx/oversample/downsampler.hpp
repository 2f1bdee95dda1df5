// Decimation of an oversampled signal back to the sample rate: one output
// from 1, 2 or 4 consecutive high-rate samples. Factor two runs the Kaiser
// low-pass decimator; factor four runs a half-band stage first. Fixed-size
// state, so a voice holds it inline and processing never allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/fx/oversample/filter_design.hpp"

namespace veltrane::fx {

enum class OversamplingFactor : std::uint8_t { One = 0, Two = 1, Four = 2 };

// High-rate samples per output sample: 1, 2 or 4.
constexpr std::size_t oversampling_ratio(OversamplingFactor factor) noexcept {
  return std::size_t{1} << static_cast<unsigned>(factor);
}

// One factor-two stage. Buffers are circular, indexed modulo their size
// from the newest sample's position.
struct HalfbandStage {
  std::array<float, 64> decimation{};
  std::array<float, 32> interpolation{};
  std::uint64_t interpolation_index = 0;
  std::uint64_t decimation_index = 0;
};

// The final factor-two decimation with the Kaiser low-pass: `taps[0]` meets
// the newest sample.
struct FirDecimator {
  std::array<float, kKaiserLowpassTaps> taps{};
  std::size_t tap_count = 0;
  std::array<float, 128> history{};
  std::uint64_t index = 0;
};

// One output from the decimation buffer as it stands.
float halfband_decimate_output(const HalfbandStage& stage,
                               const HalfbandCoefficients& coefficients) noexcept;
// Per input pair: store both samples, then one output. Processes as many
// pairs as there are outputs.
void halfband_decimate_block(HalfbandStage& stage, const HalfbandCoefficients& coefficients,
                             std::span<const float> input_pairs, std::span<float> outputs) noexcept;
void fir_decimate(FirDecimator& decimator, std::span<const float> input_pairs,
                  std::span<float> outputs) noexcept;

// The stores of `fir_decimate` for one input pair, its output left for
// `fir_decimate_outputs`: returns the newest sample's position.
std::uint64_t fir_store_pair(FirDecimator& decimator, float first, float second) noexcept;
// How many pairs may be stored after the oldest position that
// `fir_decimate_outputs` is still to read: the history keeps its taps.
inline constexpr std::size_t kFirLaterPairs = 24;
// The outputs `fir_decimate` would have given with each of `newest` as the
// newest position, each summed in its order; several run side by side.
void fir_decimate_outputs(const FirDecimator& decimator, std::span<const std::uint64_t> newest,
                          std::span<float> outputs) noexcept;
// One decimator's part of `fir_decimate_outputs_together`.
struct FirOutputs {
  const FirDecimator* decimator = nullptr;
  std::span<const std::uint64_t> newest;
  std::span<float> outputs;
};
// `fir_decimate_outputs` of each job, the jobs' sums run side by side.
void fir_decimate_outputs_together(std::span<const FirOutputs> jobs) noexcept;

struct Downsampler {
  FirDecimator fir;
  HalfbandCoefficients halfband{};
  HalfbandStage stage;
  OversamplingFactor factor = OversamplingFactor::One;
};

// Taps from positions first..end-1 of the 79-tap low-pass (centre 39 for
// any range, so a caller may drop negligible end taps); the range must lie
// within 0..79 and hold a tap.
Downsampler downsampler_new(OversamplingFactor factor, std::size_t first, std::size_t end);

// `samples` holds at least the factor's ratio of consecutive high-rate
// samples, oldest first.
float downsampler_process(Downsampler& downsampler, std::span<const float> samples);
// The stores of `downsampler_process` for `newest.size()` frames of two or
// four samples each, one after another, their outputs left for
// `fir_decimate_outputs` of the FIR stage: each frame's newest FIR position
// goes to `newest`.
void downsampler_store_frames(Downsampler& downsampler, std::span<const float> samples,
                              std::span<std::uint64_t> newest);
// One downsampler's part of `downsampler_store_frames_together`; the parts
// name distinct downsamplers.
struct DownsamplerFrames {
  Downsampler* downsampler = nullptr;
  std::span<const float> samples;
  std::span<std::uint64_t> newest;
};
// `downsampler_store_frames` of each job, the jobs' half-band sums run side
// by side.
void downsampler_store_frames_together(std::span<const DownsamplerFrames> jobs);

// Copies every buffer, index and coefficient when both have the same factor
// and answers true; otherwise changes nothing and answers false. Equal
// factors with different tap counts are an internal error.
bool downsampler_copy_state(Downsampler& target, const Downsampler& source);

// Zeroes the buffers and indices; the coefficients stay.
void downsampler_reset(Downsampler& downsampler) noexcept;

}  // namespace veltrane::fx
