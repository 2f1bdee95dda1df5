// The equalizer: one cookbook biquad per channel in direct form I, of the
// mode the document chose.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "core/filter/biquad.hpp"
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
// `frames` interleaved stereo frames in place, each as `equalizer_process`
// gives it.
void equalizer_process_block(EqualizerUnit& unit, float* interleaved, std::size_t frames) noexcept;
void equalizer_reset(EqualizerUnit& unit) noexcept;
bool equalizer_is_silent(const EqualizerUnit& unit) noexcept;

}  // namespace veltrane::fx
