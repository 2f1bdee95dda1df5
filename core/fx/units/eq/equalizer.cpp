#include "core/fx/units/eq/equalizer.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::fx {
namespace {

filter::BiquadSettings equalizer_settings(filter::BiquadKind kind,
                                          std::span<const double> v) noexcept {
  const bool pass = kind == filter::BiquadKind::Lowpass || kind == filter::BiquadKind::Highpass;
  if (pass) return {v.size() > 0 ? v[0] : 1000.0, 0.0, v.size() > 1 ? v[1] : 0.707, kind};
  return {v.size() > 0 ? v[0] : 1000.0, v.size() > 1 ? v[1] : 0.0, v.size() > 2 ? v[2] : 0.707,
          kind};
}

double equalizer_tick(const filter::BiquadCoefficients& c, double* s, double x) noexcept {
  const double y = c.b0 * x + c.b1 * s[0] + c.b2 * s[1] - c.a1 * s[2] - c.a2 * s[3];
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
  filter::biquad_update(unit.filter, equalizer_settings(unit.filter.settings.kind, values));
}

std::array<float, 2> equalizer_process(EqualizerUnit& unit, float left, float right) noexcept {
  const filter::BiquadCoefficients& c = unit.filter.coefficients;
  double* state = unit.filter.state.data();
  return {static_cast<float>(equalizer_tick(c, state, left)),
          static_cast<float>(equalizer_tick(c, state + 4, right))};
}

void equalizer_reset(EqualizerUnit& unit) noexcept { unit.filter.state = {}; }

bool equalizer_is_silent(const EqualizerUnit& unit) noexcept {
  return filter::biquad_is_at_rest(unit.filter);
}

}  // namespace veltrane::fx
