// Four-times oversampling of one channel for the drive units: two half-band
// interpolation stages up, the unit's curve on each of the four samples,
// then a half-band decimation and the Kaiser low-pass back down. The
// decimation phase makes the whole chain's delay 42 frames.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/fx/oversample/downsampler.hpp"

namespace veltrane::fx {

// Frames the four-times chain delays its input by.
inline constexpr std::uint64_t kOversamplerLatencyFrames = 42;

struct Oversampler {
  // The 79 Kaiser taps in a block of their own; `taps[0]` meets the newest
  // sample of `history`.
  std::vector<float> taps;
  std::array<float, 128> history{};
  std::uint64_t index = 0;
  HalfbandCoefficients halfband{};
  HalfbandStage stage_a;  // the rate to twice the rate
  HalfbandStage stage_b;  // twice to four times
  OversamplingFactor factor = OversamplingFactor::Four;
};

// Per input sample, two outputs: the filtered phase, then the sample 11
// positions back. Processes the smaller of the input count and half the
// output count.
void halfband_interpolate(HalfbandStage& stage, const HalfbandCoefficients& coefficients,
                          std::span<const float> input, std::span<float> output_pairs) noexcept;

Oversampler oversampler_new(OversamplingFactor factor);
// Zeroes every buffer and index; the taps stay.
void oversampler_reset(Oversampler& oversampler) noexcept;
// Every buffer the chain reads is exactly zero (NaN counts as sound).
bool oversampler_is_quiescent(const Oversampler& oversampler) noexcept;

// The four oversampled samples of `x` (z0..z3).
std::array<float, 4> oversampler_up(Oversampler& oversampler, float x) noexcept;
// Decimates the four processed samples to one at the sample rate.
float oversampler_down(Oversampler& oversampler, const std::array<float, 4>& s) noexcept;
// The two halves of `oversampler_down`: the half-band decimation, which
// pushes its two outputs into the history, then the Kaiser low-pass over the
// history as it stands.
void oversampler_decimate(Oversampler& oversampler, const std::array<float, 4>& s) noexcept;
float oversampler_lowpass(const Oversampler& oversampler) noexcept;
// The history's newest `out.size()` samples (at most its 128), oldest first.
void oversampler_history_tail(const Oversampler& oversampler, std::span<float> out) noexcept;
// The low-pass of consecutive frames at once: `line` holds the taps' count
// less 2 samples of history, then each frame's two decimated samples; out[f]
// is what `oversampler_lowpass` gives after frame f, for as many frames as
// both hold (a line of at most 128 frames).
void oversampler_lowpass_block(std::span<const float> taps, std::span<const float> line,
                               std::span<float> out) noexcept;

// One sample through the chain with `curve` applied at four times the rate.
template <class Curve>
float oversampler_process(Oversampler& oversampler, float x, Curve&& curve) noexcept {
  std::array<float, 4> z = oversampler_up(oversampler, x);
  for (float& sample : z) sample = curve(sample);
  return oversampler_down(oversampler, z);
}

}  // namespace veltrane::fx
