/*
 * Folds a scaled and biased input and averages the fold over the interval since the previous
 * sample, beside an averaged dry path. Each step rebuilds the settings from controls and CV,
 * averages from the stored fold argument to the new one, and only then stores the new endpoints,
 * so the state must persist between calls.
 */
#include "core/synth/nodes/wavefolder/wavefolder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace veltrane::synth {
namespace {

// The finite test comes first because std::clamp would hand a NaN straight back. An infinity also
// takes the fallback, not the nearer limit.
double clamp_or(double value, double lo, double hi, double fallback) noexcept {
  if (!std::isfinite(value)) return fallback;
  return std::clamp(value, lo, hi);
}

float to_f32(double value) noexcept {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isnan(value)) return 0.0f;
  // Clamping before the cast keeps doubles beyond the float range from an undefined conversion; an
  // infinity becomes the largest float of its sign.
  return static_cast<float>(std::clamp(value, -kMax, kMax));
}

// The antiderivative of the fold over one period, even and 4-periodic, so a
// difference of two values integrates across any number of periods.
double fold_antiderivative(double u) noexcept {
  // The constants make the pieces meet: both sides give 0.5 at a = 1 and at a = 3, and the last
  // piece returns to 0 at a = 4.
  const double a = std::fabs(std::fmod(u, 4.0));
  if (a <= 1.0) return 0.5 * a * a;
  if (a <= 3.0) return 1.0 - 0.5 * (a - 2.0) * (a - 2.0);
  return 0.5 * (a - 4.0) * (a - 4.0);
}

// The fold's slope at u (right-hand at a cusp) and the distance to its next
// cusp above u.
struct Segment {
  double slope;
  double to_cusp;
};

Segment fold_segment(double u) noexcept {
  const double v = std::fmod(u, 4.0);
  if (v >= -1.0 && v < 1.0) return {1.0, 1.0 - v};
  if (v >= 1.0 && v < 3.0) return {-1.0, 3.0 - v};
  if (v >= 3.0) return {1.0, 5.0 - v};
  if (v >= -3.0) return {-1.0, -1.0 - v};
  return {1.0, -3.0 - v};
}

}  // namespace

WavefolderSettings sanitize_wavefolder_settings(WavefolderSettings s) noexcept {
  s.drive = clamp_or(s.drive, 0.0, 32.0, 2.0);
  s.bias = clamp_or(s.bias, -8.0, 8.0, 0.0);
  s.threshold = clamp_or(s.threshold, 0.01, 4.0, 1.0);
  // NaN and both infinities give 1; a finite negative mix gives 0.
  s.mix = (!std::isfinite(s.mix) || s.mix > 1.0) ? 1.0 : std::max(s.mix, 0.0);
  s.gain = clamp_or(s.gain, -4.0, 4.0, 1.0);
  s.offset = clamp_or(s.offset, -4.0, 4.0, 0.0);
  return s;
}

WavefolderSettings wavefolder_settings(std::span<const float> controls,
                                       std::span<const float> inputs) noexcept {
  const auto cv = [&](std::size_t port) { return port < inputs.size() ? inputs[port] : 0.0f; };
  WavefolderSettings s;
  s.drive = controls[0] + cv(1);
  s.bias = controls[1] + cv(2);
  s.threshold = controls[2] + cv(3);
  s.mix = controls[3] + cv(4);
  s.gain = controls[4];
  s.offset = controls[5];
  return sanitize_wavefolder_settings(s);
}

WavefolderState wavefolder_new(std::span<const float> controls) noexcept {
  WavefolderState state;
  state.settings = wavefolder_settings(controls, {});
  return state;
}

double wavefolder_transfer(double u) noexcept {
  if (!std::isfinite(u)) return 0.0;
  const double v = std::fmod(u, 4.0);
  if (v >= -1.0 && v < 1.0) return v;
  if (v >= 1.0 && v < 3.0) return 2.0 - v;
  if (v >= 3.0) return v - 4.0;
  if (v >= -3.0) return -2.0 - v;
  return v + 4.0;
}

double wavefolder_average(double a, double b) noexcept {
  if (a == b) return wavefolder_transfer(a);
  const double lo = std::min(a, b);
  const double hi = std::max(a, b);
  const double d = hi - lo;
  // Cusps lie 2 apart, so a shorter interval crosses at most one and can use the slope formulas
  // below. Subtracting two nearly equal antiderivatives and dividing by a small d would lose
  // precision.
  if (d >= 2.0) return (fold_antiderivative(hi) - fold_antiderivative(lo)) / d;
  const double start = wavefolder_transfer(lo);
  const auto [s, c] = fold_segment(lo);
  if (d <= c) return start + 0.5 * s * d;
  // Past the one cusp (its value is s) the slope turns to -s.
  const double rest = d - c;
  // For lo = 0.5 and hi = 1.5, start, c and rest are all 0.5 and each half averages 0.75, giving
  // 0.375 + 0.375 = 0.75.
  return (rest / d) * (s - 0.5 * s * rest) + (c / d) * (start + 0.5 * s * c);
}

void wavefolder_step(WavefolderState& state, std::span<const float> inputs,
                     std::span<const float> controls, std::span<float> outputs) noexcept {
  if (inputs[5] >= 0.5f) {
    // Clears once per rise: an input held high leaves the history alone until it has dropped below
    // 0.5.
    if (!state.reset_armed) {
      state.x_prev = 0.0;
      state.u_prev = 0.0;
      state.reset_armed = true;
    }
  } else {
    state.reset_armed = false;
  }
  state.settings = wavefolder_settings(controls, inputs);
  const WavefolderSettings& s = state.settings;
  const double x = std::isfinite(inputs[0]) ? static_cast<double>(inputs[0]) : 0.0;
  // The sanitised threshold is at least 0.01, so this never divides by zero.
  const double u = (s.bias + s.drive * x) / s.threshold;
  const double average = wavefolder_average(state.u_prev, u);
  const double dry = 0.5 * (state.x_prev + x);
  const double folded = average * s.threshold;
  const double v = std::fmod(u, 4.0);
  const bool rising = (v >= -1.0 && v < 1.0) || v < -3.0 || v >= 3.0;
  outputs[0] = to_f32(s.offset + s.gain * ((1.0 - s.mix) * dry + s.mix * folded));
  outputs[1] = to_f32(folded);
  outputs[2] = to_f32(dry);
  outputs[3] = rising ? 1.0f : -1.0f;
  state.x_prev = x;
  state.u_prev = u;
}

void wavefolder_restart(WavefolderState& state) noexcept {
  state.x_prev = 0.0;
  state.u_prev = 0.0;
  state.reset_armed = false;
}

}  // namespace veltrane::synth
