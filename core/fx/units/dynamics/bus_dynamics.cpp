/*
 * Puts stereo frames through one compressor gain shared by both channels, when enabled, and then
 * through the peak guard, which runs either way. Parameters arrive as nine values: slot 0 switches
 * the compressor, slots 1 to 6 are its settings, and 7 and 8 are the guard's ceiling and release.
 * The unit is built first and then updated between process calls. The frame and block forms
 * advance the same detector and guard state, so a stream may switch between them.
 */
#include "core/fx/units/dynamics/bus_dynamics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/fx/units/dynamics/compressor_core.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

// -0.445528 dB.
constexpr double kDefaultCeiling = 0.95;
constexpr double kDefaultReleaseMs = 60.0;

// Keeps the rate finite and at least 1000, because the guard's release coefficient divides by a
// product of it.
double bus_rate(double rate) noexcept {
  if (!std::isfinite(rate)) return 48000.0;
  return std::clamp(rate, 1000.0, 768000.0);
}

// Turns NaN and infinity into silence. An infinite peak would otherwise give the guard a target of
// 0 and pull its gain to 0.
double bus_sample(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

CompressorSettings bus_settings(std::span<const float> values) noexcept {
  return {values[1], values[2], values[3], values[4], values[5], values[6]};
}

}  // namespace

PeakGuard peak_guard_new(double rate) noexcept {
  PeakGuard guard;
  peak_guard_set(guard, kDefaultCeiling, kDefaultReleaseMs, rate);
  return guard;
}

// Leaves guard.gain alone, so a new ceiling or release takes over from the current gain without a
// jump.
void peak_guard_set(PeakGuard& guard, double ceiling, double release_ms, double rate) noexcept {
  guard.ceiling = std::clamp(std::isfinite(ceiling) ? ceiling : kDefaultCeiling, 0.01, 1.0);
  const double release =
      std::clamp(std::isfinite(release_ms) ? release_ms : kDefaultReleaseMs, 1.0, 5000.0);
  // One-pole coefficient per frame: 60 ms at 48000 is 2880 frames, giving 1 - exp(-1/2880), about
  // 0.000347.
  guard.release_coefficient = 1.0 - math::exp(-1.0 / (release * rate / 1000.0));
}

std::array<float, 2> peak_guard_step(PeakGuard& guard, double left, double right) noexcept {
  left = bus_sample(left);
  right = bus_sample(right);
  const double peak = std::max(std::fabs(left), std::fabs(right));
  const double c = guard.ceiling;
  // Exactly 1 while the peak is within the ceiling, since c / c is 1; the test for 1.0 below
  // relies on that. With c = 0.95 a peak of 1.9 gives 0.5.
  const double target = c / std::max(c, peak);
  // Gain reduction is immediate, with no attack time, so the very frame that exceeds the ceiling
  // is already scaled down to it.
  if (target < 1.0 && target <= guard.gain) {
    guard.gain = target;
  } else {
    const double released = guard.gain + (1.0 - guard.gain) * guard.release_coefficient;
    // While the signal is still over the ceiling, the release may climb only as far as the current
    // target.
    guard.gain = std::min(target, released);
  }
  // The one-pole release only creeps towards 1, so the last millionth is skipped to reach unity
  // exactly.
  if (target == 1.0 && guard.gain > 0.999999) guard.gain = 1.0;
  return {static_cast<float>(std::clamp(left * guard.gain, -c, c)),
          static_cast<float>(std::clamp(right * guard.gain, -c, c))};
}

LinkedBusDynamics build_linked_bus_dynamics(double rate, std::span<const double> values) {
  if (values.size() < kLinkedBusValueCount) {
    base::internal_error("linked bus dynamics parameter slice");
  }
  LinkedBusDynamics unit;
  unit.rate = static_cast<float>(bus_rate(rate));
  for (std::size_t i = 0; i < kLinkedBusValueCount; ++i) {
    unit.values[i] = static_cast<float>(values[i]);
  }
  unit.enabled = effect_boolean_on(values[0]);
  if (unit.enabled)
    unit.detector = prepare_compressor_detector(unit.rate, bus_settings(unit.values));
  unit.guard = peak_guard_new(unit.rate);
  peak_guard_set(unit.guard, unit.values[7], unit.values[8], unit.rate);
  return unit;
}

void update_linked_bus_dynamics(LinkedBusDynamics& unit, std::span<const double> values) noexcept {
  if (values.size() < kLinkedBusValueCount) return;
  std::array<float, kLinkedBusValueCount> next;
  bool same = true;
  for (std::size_t i = 0; i < kLinkedBusValueCount; ++i) {
    next[i] = static_cast<float>(values[i]);
    // Comparing bits makes a repeated NaN count as unchanged, where != would report a change on
    // each call; +0 and -0 count as different.
    same = same &&
           std::bit_cast<std::uint32_t>(next[i]) == std::bit_cast<std::uint32_t>(unit.values[i]);
  }
  if (same) return;
  linked_bus_dynamics_update(unit, next);
  unit.values = next;
}

// Needs all nine values. It does not store them in unit.values; update_linked_bus_dynamics does
// that afterwards.
void linked_bus_dynamics_update(LinkedBusDynamics& unit, std::span<const float> values) noexcept {
  const bool on = effect_boolean_on(values[0]);
  if (on && unit.enabled) {
    // Already running: only the settings and coefficients change, and the current reduction
    // carries on.
    sanitize_compressor_settings(unit.detector, bus_settings(values));
  } else if (on) {
    // Switching on starts from a new detector, so no reduction from before the unit was disabled
    // returns.
    unit.detector = prepare_compressor_detector(unit.rate, bus_settings(values));
  }
  unit.enabled = on;
  peak_guard_set(unit.guard, values[7], values[8], unit.rate);
}

std::array<float, 2> linked_bus_dynamics_process(LinkedBusDynamics& unit, float left,
                                                 float right) noexcept {
  if (!unit.enabled) return peak_guard_step(unit.guard, left, right);
  const double l = bus_sample(left);
  const double r = bus_sample(right);
  const double level = std::max(std::fabs(l), std::fabs(r));
  const double reduction = compressor_gain_step(unit.detector, compressor_level_db(level));
  const double gain = math::pow(10.0, reduction / 20.0) * unit.detector.makeup_gain;
  return peak_guard_step(unit.guard, l * gain, r * gain);
}

void linked_bus_dynamics_process_block(LinkedBusDynamics& unit, float* interleaved,
                                       std::size_t frames) noexcept {
  if (!unit.enabled) {
    for (std::size_t f = 0; f < frames; ++f) {
      const std::array<float, 2> y =
          peak_guard_step(unit.guard, interleaved[2 * f], interleaved[2 * f + 1]);
      interleaved[2 * f] = y[0];
      interleaved[2 * f + 1] = y[1];
    }
    return;
  }
  constexpr std::size_t kChunk = 64;
  std::array<double, kChunk> gain;
  // Settings cannot change inside the call, so one quiet level serves each chunk.
  const double quiet = compressor_quiet_level(unit.detector.settings);
  for (std::size_t at = 0; at < frames; at += kChunk) {
    const std::size_t count = std::min(kChunk, frames - at);
    float* x = interleaved + 2 * at;
    const std::span<double> gains(gain.data(), count);
    for (std::size_t f = 0; f < count; ++f) {
      gain[f] = std::max(std::fabs(bus_sample(x[2 * f])), std::fabs(bus_sample(x[2 * f + 1])));
    }
    compressor_levels_db(gains, quiet);
    // The array holds peaks, then decibels, then reductions, and finally linear gains. The
    // detector must step in frame order, as each result depends on the one before.
    for (double& g : gains) g = compressor_gain_step(unit.detector, g);
    compressor_reduction_gains(gains, unit.detector.makeup_gain);
    for (std::size_t f = 0; f < count; ++f) {
      const std::array<float, 2> y = peak_guard_step(unit.guard, bus_sample(x[2 * f]) * gain[f],
                                                     bus_sample(x[2 * f + 1]) * gain[f]);
      x[2 * f] = y[0];
      x[2 * f + 1] = y[1];
    }
  }
}

// A disabled unit's detector needs no clearing, because enabling replaces it.
void linked_bus_dynamics_reset(LinkedBusDynamics& unit) noexcept {
  unit.guard.gain = 1.0;
  if (unit.enabled) compressor_detector_clear(unit.detector);
}

}  // namespace veltrane::fx
