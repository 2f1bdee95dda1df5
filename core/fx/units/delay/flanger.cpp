#include "core/fx/units/delay/flanger.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

enum FlangerSlot : std::size_t {
  kFlangerRate,
  kFlangerBase,
  kFlangerDepth,
  kFlangerFeedback,
  kFlangerDamping,
  kFlangerPhase,
  kFlangerInvert,
  kFlangerMix,
};

float flanger_flush(float x) noexcept { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x; }

// The exact one-pole coefficient for -3 dB at `hz`.
float flanger_damping_factor(double hz, double rate) noexcept {
  const double s = math::sin(std::numbers::pi * hz / rate);
  const double y = 2.0 * s * s;
  return static_cast<float>(std::sqrt((2.0 + y) * y) - y);
}

void flanger_set_phase(Flanger& unit, double degrees) noexcept {
  const double phi = degrees * std::numbers::pi / 180.0;
  unit.sin_phi = math::sin(phi);
  unit.cos_phi = math::cos(phi);
}

float flanger_channel_step(Flanger& unit, HistoryLine& line, float& state, double delay,
                           float input) noexcept {
  const float wet = history_read_cubic(line, delay).value;
  const float linear = history_read_linear(line, delay);
  state = flanger_flush(state + unit.damping_factor * (linear - state));
  history_line_push(
      line, flanger_flush(state * static_cast<float>(unit.values[kFlangerFeedback]) + input));
  return wet * static_cast<float>(1.0 - 2.0 * unit.values[kFlangerInvert]);
}

}  // namespace

Flanger flanger_new(const DelayLayout& layout, std::span<const double> values) {
  if (values.size() != kFlangerValueCount || layout.lines.size() != 2) {
    base::internal_error("flanger descriptor shape");
  }
  Flanger unit;
  unit.rate = layout.sample_rate;
  unit.left = history_line_new(layout.lines[0].frames);
  unit.right = history_line_new(layout.lines[1].frames);
  std::copy(values.begin(), values.end(), unit.values.begin());
  flanger_set_phase(unit, values[kFlangerPhase]);
  unit.damping_factor = flanger_damping_factor(values[kFlangerDamping], unit.rate);
  return unit;
}

void flanger_set_parameters(Flanger& unit, std::span<const double> values) noexcept {
  if (values.size() != kFlangerValueCount) return;
  if (values[kFlangerDamping] != unit.values[kFlangerDamping]) {
    unit.damping_factor = flanger_damping_factor(values[kFlangerDamping], unit.rate);
  }
  if (values[kFlangerPhase] != unit.values[kFlangerPhase]) {
    flanger_set_phase(unit, values[kFlangerPhase]);
  }
  std::copy(values.begin(), values.end(), unit.values.begin());
}

std::array<float, 2> flanger_process(Flanger& unit, float in_left, float in_right) noexcept {
  const auto& v = unit.values;
  const double r = unit.rate;
  const double base = v[kFlangerBase] * r * 0.001;
  const double wanted_depth = v[kFlangerDepth] * r * 0.001;
  const double depth = std::isnan(wanted_depth) ? base - 2.0 : std::min(wanted_depth, base - 2.0);
  const double theta = 2.0 * std::numbers::pi * unit.phase;
  unit.phase += v[kFlangerRate] / r;
  if (unit.phase >= 1.0) unit.phase -= 1.0;
  const double mod_left = math::sin(theta);
  const double mod_right = math::cos(theta) * unit.sin_phi + unit.cos_phi * math::sin(theta);
  const float wet_left =
      flanger_channel_step(unit, unit.left, unit.damping_left, base + mod_left * depth, in_left);
  const float wet_right = flanger_channel_step(unit, unit.right, unit.damping_right,
                                               base + mod_right * depth, in_right);
  if (v[kFlangerMix] == 0.0) return {in_left, in_right};
  const auto mix = static_cast<float>(v[kFlangerMix]);
  return {in_left * (1.0f - mix) + wet_left * mix, in_right * (1.0f - mix) + wet_right * mix};
}

void flanger_reset(Flanger& unit) noexcept {
  history_line_clear(unit.left);
  history_line_clear(unit.right);
  unit.damping_left = 0;
  unit.damping_right = 0;
  unit.phase = 0;
}

bool flanger_is_silent(const Flanger& unit) noexcept {
  return unit.left.non_zero == 0 && unit.right.non_zero == 0 && unit.damping_left == 0 &&
         unit.damping_right == 0;
}

}  // namespace veltrane::fx
