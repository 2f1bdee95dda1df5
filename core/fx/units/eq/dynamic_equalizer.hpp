// The dynamic equalizer: a bell per channel whose gain is a static gain
// plus a part that a band-limited detector drives, cutting (or boosting)
// the band when it gets loud, with the compressor's static curve.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "core/filter/state_variable.hpp"

namespace veltrane::fx {

// The `dynamic_equalizer` kind's values, in descriptor order.
inline constexpr std::size_t kDynamicEqualizerValueCount = 13;

struct DynamicEqualizer {
  std::array<filter::TptStateVariableFilterF64, 2> detector;
  std::array<filter::TptStateVariableFilterF64, 2> bell;
  std::array<float, 2> mean_square{};
  // The dynamic part of the bell's gain, dB, 0 or more.
  std::array<float, 2> gain_db{};
  float rate = 48000.0f;
  double attack_coefficient = 0.0;
  double release_coefficient = 0.0;
  double mean_square_coefficient = 0.0;
  double slope = 0.0;
  // NaN until the first update, so that it applies everything.
  std::array<double, kDynamicEqualizerValueCount> values{};
};

// Stops the program unless given exactly 13 values.
DynamicEqualizer dynamic_equalizer_new(float rate, std::span<const double> values);
void dynamic_equalizer_update(DynamicEqualizer& unit, std::span<const double> values) noexcept;
std::array<float, 2> dynamic_equalizer_process(DynamicEqualizer& unit, float left,
                                               float right) noexcept;
// dynamic_equalizer_process over `frames` interleaved stereo frames, in
// place: the detectors' decibels and the bells' amplitudes of a block each
// in one pass of the engine's block functions.
void dynamic_equalizer_process_block(DynamicEqualizer& unit, float* interleaved,
                                     std::size_t frames) noexcept;
void dynamic_equalizer_reset(DynamicEqualizer& unit) noexcept;
bool dynamic_equalizer_is_silent(const DynamicEqualizer& unit) noexcept;

}  // namespace veltrane::fx
