// The equalizer: one cookbook biquad per channel in direct form I, of the
// mode the document chose, and the dynamic equalizer: a bell whose gain a
// band-limited detector pushes down (or up) when the band gets loud.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "core/filter/biquad.hpp"
#include "core/filter/state_variable.hpp"
#include "core/fx/graph/effect_document.hpp"

namespace veltrane::fx {

struct EqualizerUnit {
  // Coefficients, the clamped settings last designed and both channels'
  // state (x1, x2, y1, y2 for the left, then the right).
  filter::BiquadFilter filter;
};

filter::BiquadKind equalizer_biquad_kind(EqualizerMode mode) noexcept;
// Values are (frequency, gain, q), or (frequency, q) for the pass modes.
EqualizerUnit equalizer_new(float rate, EqualizerMode mode, std::span<const double> values);
// Redesigns only when the clamped settings changed; the state is kept.
void equalizer_update(EqualizerUnit& unit, std::span<const double> values) noexcept;
std::array<float, 2> equalizer_process(EqualizerUnit& unit, float left, float right) noexcept;
void equalizer_reset(EqualizerUnit& unit) noexcept;
bool equalizer_is_silent(const EqualizerUnit& unit) noexcept;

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
void dynamic_equalizer_reset(DynamicEqualizer& unit) noexcept;
bool dynamic_equalizer_is_silent(const DynamicEqualizer& unit) noexcept;

}  // namespace veltrane::fx
