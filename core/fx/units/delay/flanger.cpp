/*
 * Sweeps a short delay per channel with a sine LFO and blends it with the dry input, while a
 * low-passed copy of the delayed signal goes back into the line. The per-frame and block calls
 * share one phase step and one frame body, so they differ only in how the sine and cosine are
 * computed. The damping coefficient and the phase's sine and cosine are kept in the unit and
 * worked out again only when their source value changes.
 */
#include "core/fx/units/delay/flanger.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"
#include "core/math/math_sincos.hpp"

namespace veltrane::fx {
namespace {

// Indexes into the value array, so the order has to stay that of the descriptor.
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

// Lets a decaying feedback tail reach exactly 0, which the silence test needs; NaN and infinity
// pass through.
float flanger_flush(float x) noexcept { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x; }

// The exact one-pole coefficient for -3 dB at `hz`.
float flanger_damping_factor(double hz, double rate) noexcept {
  const double s = math::sin(std::numbers::pi * hz / rate);
  // This is 1 - cos(2 pi hz / rate) in its half-angle form, which keeps its digits at low
  // frequencies. At a quarter of the rate, y is 1 and the coefficient is sqrt(3) - 1 = 0.732.
  const double y = 2.0 * s * s;
  return static_cast<float>(std::sqrt((2.0 + y) * y) - y);
}

void flanger_set_phase(Flanger& unit, double degrees) noexcept {
  const double phi = degrees * std::numbers::pi / 180.0;
  unit.sin_phi = math::sin(phi);
  unit.cos_phi = math::cos(phi);
}

// Reads come before the push, so the delay counts from samples of earlier frames. The feedback
// comes from the linear read and is not inverted; the invert value turns only the wet output, 0
// giving a factor of 1 and 1 giving -1.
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
  // Compared before the copy below, while the unit still holds the old values.
  if (values[kFlangerDamping] != unit.values[kFlangerDamping]) {
    unit.damping_factor = flanger_damping_factor(values[kFlangerDamping], unit.rate);
  }
  if (values[kFlangerPhase] != unit.values[kFlangerPhase]) {
    flanger_set_phase(unit, values[kFlangerPhase]);
  }
  std::copy(values.begin(), values.end(), unit.values.begin());
}

namespace {

// The LFO's angle for this frame; the phase moves on to the next.
double flanger_advance(Flanger& unit) noexcept {
  const double theta = 2.0 * std::numbers::pi * unit.phase;
  unit.phase += unit.values[kFlangerRate] / unit.rate;
  // One subtraction is enough while the LFO moves less than a turn per frame.
  if (unit.phase >= 1.0) unit.phase -= 1.0;
  return theta;
}

// One frame given the sine and cosine of its angle.
std::array<float, 2> flanger_frame(Flanger& unit, float in_left, float in_right, double sine,
                                   double cosine) noexcept {
  const auto& v = unit.values;
  const double r = unit.rate;
  const double base = v[kFlangerBase] * r * 0.001;
  const double wanted_depth = v[kFlangerDepth] * r * 0.001;
  // Keeps the sweep at least 2 frames back: with a base of 240 frames, a wanted depth of 300
  // becomes 238 and the delay runs from 2 to 478. NaN is tested first because std::min would hand
  // it on.
  const double depth = std::isnan(wanted_depth) ? base - 2.0 : std::min(wanted_depth, base - 2.0);
  const double mod_left = sine;
  // sin(theta + phi) by the addition formula, so the shift needs no second sine per frame.
  const double mod_right = cosine * unit.sin_phi + unit.cos_phi * sine;
  const float wet_left =
      flanger_channel_step(unit, unit.left, unit.damping_left, base + mod_left * depth, in_left);
  const float wet_right = flanger_channel_step(unit, unit.right, unit.damping_right,
                                               base + mod_right * depth, in_right);
  // Tested after both lines have moved on, so they hold recent input when the mix comes back up.
  if (v[kFlangerMix] == 0.0) return {in_left, in_right};
  const auto mix = static_cast<float>(v[kFlangerMix]);
  return {in_left * (1.0f - mix) + wet_left * mix, in_right * (1.0f - mix) + wet_right * mix};
}

}  // namespace

std::array<float, 2> flanger_process(Flanger& unit, float in_left, float in_right) noexcept {
  const double theta = flanger_advance(unit);
  return flanger_frame(unit, in_left, in_right, math::sin(theta), math::cos(theta));
}

void flanger_process_block(Flanger& unit, float* interleaved, std::size_t frames) noexcept {
  // The angles of a stretch of frames first, then their sines and cosines
  // in the processor's vector form.
  constexpr std::size_t kStretch = 64;
  std::array<double, kStretch> theta;
  std::array<double, kStretch> sine;
  std::array<double, kStretch> cosine;
  const math::MathIsa isa = unit_math_isa();
  for (std::size_t at = 0; at < frames; at += kStretch) {
    const std::size_t count = std::min(kStretch, frames - at);
    // Angles all within a turn take the shorter form, with the same bits.
    bool within_turn = true;
    for (std::size_t i = 0; i < count; ++i) {
      theta[i] = flanger_advance(unit);
      // A turn ends near 6.283, below the limit of 7; a NaN angle fails the test and takes the
      // general form.
      within_turn &= theta[i] >= 0 && theta[i] <= 7;
    }
    const std::span<const double> angles(theta.data(), count);
    if (within_turn) {
      math::sincos_in_turn_block(isa, angles, std::span<double>(sine.data(), count),
                                 std::span<double>(cosine.data(), count));
    } else {
      math::sin_block(isa, angles, std::span<double>(sine.data(), count));
      math::cos_block(isa, angles, std::span<double>(cosine.data(), count));
    }
    // Frames still run one by one, as a frame may read what an earlier one in the stretch pushed.
    for (std::size_t i = 0; i < count; ++i) {
      float* x = interleaved + 2 * (at + i);
      const std::array<float, 2> y = flanger_frame(unit, x[0], x[1], sine[i], cosine[i]);
      x[0] = y[0];
      x[1] = y[1];
    }
  }
}

// Parameters and the factors derived from them stay as they are.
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
