/*
 * Filters stereo audio through one set of biquad coefficients and two separate histories, four
 * doubles per channel in one array of eight. Construction and update turn the positional values
 * into filter settings and leave the design to the biquad module; processing only reads the
 * coefficients and advances the state. The frame and block forms share that state, so one stream
 * can mix calls to both.
 */
#include "core/fx/units/eq/equalizer.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::fx {
namespace {

filter::BiquadSettings equalizer_settings(filter::BiquadKind kind,
                                          std::span<const double> v) noexcept {
  const bool pass = kind == filter::BiquadKind::Lowpass || kind == filter::BiquadKind::Highpass;
  // The pass modes have no gain, so their second value is q: {200, 0.9} becomes frequency 200,
  // gain 0, q 0.9. In the other modes the same pair means gain 0.9 with the default q of 0.707.
  if (pass) return {v.size() > 0 ? v[0] : 1000.0, 0.0, v.size() > 1 ? v[1] : 0.707, kind};
  return {v.size() > 0 ? v[0] : 1000.0, v.size() > 1 ? v[1] : 0.0, v.size() > 2 ? v[2] : 0.707,
          kind};
}

double equalizer_tick(const filter::BiquadCoefficients& c, double* s, double x) noexcept {
  const double y = c.b0 * x + c.b1 * s[0] + c.b2 * s[1] - c.a1 * s[2] - c.a2 * s[3];
  // The older slot is filled before the newer one is overwritten; in the other order both would
  // hold x.
  s[1] = s[0];
  s[0] = x;
  s[3] = s[2];
  s[2] = y;
  return y;
}

}  // namespace

filter::BiquadKind equalizer_biquad_kind(EqualizerMode mode) noexcept {
  switch (mode) {
    case EqualizerMode::Peak:
      return filter::BiquadKind::Peak;
    case EqualizerMode::LowShelf:
      return filter::BiquadKind::LowShelf;
    case EqualizerMode::HighShelf:
      return filter::BiquadKind::HighShelf;
    case EqualizerMode::Lowpass:
      return filter::BiquadKind::Lowpass;
    case EqualizerMode::Highpass:
      return filter::BiquadKind::Highpass;
  }
  return filter::BiquadKind::Peak;
}

EqualizerUnit equalizer_new(float rate, EqualizerMode mode, std::span<const double> values) {
  EqualizerUnit unit;
  unit.filter = filter::biquad_new(rate, equalizer_settings(equalizer_biquad_kind(mode), values));
  return unit;
}

void equalizer_update(EqualizerUnit& unit, std::span<const double> values) noexcept {
  // The kind comes from the filter itself, so an update cannot change the mode, and the values
  // must be laid out for that mode.
  filter::biquad_update(unit.filter, equalizer_settings(unit.filter.settings.kind, values));
}

std::array<float, 2> equalizer_process(EqualizerUnit& unit, float left, float right) noexcept {
  const filter::BiquadCoefficients& c = unit.filter.coefficients;
  double* state = unit.filter.state.data();
  return {static_cast<float>(equalizer_tick(c, state, left)),
          static_cast<float>(equalizer_tick(c, state + 4, right))};
}

void equalizer_process_block(EqualizerUnit& unit, float* interleaved, std::size_t frames) noexcept {
  // The frame function's arithmetic with the state held in registers over
  // the block instead of a store and a load per frame.
  const filter::BiquadCoefficients c = unit.filter.coefficients;
  std::array<double, 8>& state = unit.filter.state;
  double l0 = state[0], l1 = state[1], l2 = state[2], l3 = state[3];
  double r0 = state[4], r1 = state[5], r2 = state[6], r3 = state[7];
  for (std::size_t f = 0; f < frames; ++f) {
    const double xl = interleaved[2 * f];
    const double xr = interleaved[2 * f + 1];
    const double yl = c.b0 * xl + c.b1 * l0 + c.b2 * l1 - c.a1 * l2 - c.a2 * l3;
    const double yr = c.b0 * xr + c.b1 * r0 + c.b2 * r1 - c.a1 * r2 - c.a2 * r3;
    l1 = l0;
    l0 = xl;
    l3 = l2;
    l2 = yl;
    r1 = r0;
    r0 = xr;
    r3 = r2;
    r2 = yr;
    // Only the output is rounded to float; the feedback terms stay in double.
    interleaved[2 * f] = static_cast<float>(yl);
    interleaved[2 * f + 1] = static_cast<float>(yr);
  }
  // The write-back lets the next call continue where this block ended.
  state = {l0, l1, l2, l3, r0, r1, r2, r3};
}

void equalizer_reset(EqualizerUnit& unit) noexcept { unit.filter.state = {}; }

bool equalizer_is_silent(const EqualizerUnit& unit) noexcept {
  return filter::biquad_is_at_rest(unit.filter);
}

}  // namespace veltrane::fx
