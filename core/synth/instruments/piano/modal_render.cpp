// The modal voice's frame: decay, smoothing and rotation of every mode, the
// hammer burst, and the output smoothing that ends the voice once all of it
// has died away.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/math/math.hpp"
#include "core/synth/instruments/piano/modal.hpp"

namespace veltrane::synth {

// A frame sounds the oscillator values as it finds them, then turns each pair on for the next
// frame. Modes from `mode_count` upward are skipped. `active` drops here only when the modes, the
// burst and both output filters have all gone quiet.
std::array<float, 2> piano_modal_frame(PianoModalState& s) noexcept {
  if (!s.active) return {0.0f, 0.0f};
  double left = 0.0;
  double right = 0.0;
  float loudest = 0.0f;
  for (std::size_t i = 0; i < s.mode_count; ++i) {
    if (s.damped) {
      s.struck[i] *= s.damped_factor[i];
      s.second[i] *= s.damped_factor[i];
    } else {
      s.struck[i] *= s.struck_factor[i];
      s.second[i] *= s.second_factor[i];
    }
    const float target = s.struck[i] + s.second[i];
    s.smoothed[i] += (target - s.smoothed[i]) * s.amplitude_coefficient;
    // Both levels count: just after a strike the smoothed one can lag a high target, and once
    // damped it lags a falling one. Testing either alone could end the voice too early.
    loudest = std::max({loudest, std::abs(target), std::abs(s.smoothed[i])});

    const double x1 = s.value1[i];
    const double y1 = s.quadrature1[i];
    const double x2 = s.value2[i];
    const double y2 = s.quadrature2[i];
    const double amplitude = s.smoothed[i];
    // The weights mirror each other and sum to 1 per channel: x1 = 1 with x2 = 0 puts 0.64 left
    // and 0.36 right.
    left += (0.64 * x1 + 0.36 * x2) * amplitude;
    right += (0.36 * x1 + 0.64 * x2) * amplitude;

    const auto rotate = [](double x, double y, double sine, double cosine, double& out_x,
                           double& out_y) {
      const double nx = x * cosine + y * sine;
      const double ny = y * cosine - x * sine;
      // One Newton step towards unit radius stops rounding errors from building up over a long
      // note, without a square root. A squared radius of 1.02 gives the factor 0.99 and comes out
      // near 0.9997.
      const double norm = (3.0 - (nx * nx + ny * ny)) / 2.0;
      out_x = nx * norm;
      out_y = ny * norm;
    };
    rotate(x1, y1, s.sin1[i], s.cos1[i], s.value1[i], s.quadrature1[i]);
    rotate(x2, y2, s.sin2[i], s.cos2[i], s.value2[i], s.quadrature2[i]);
  }
  const bool alive = loudest >= 1e-5f;

  float noise = 0.0f;
  bool bursting = false;
  if (s.burst_position < s.burst_length) {
    // Unsigned arithmetic wraps at 32 bits by design. The top 24 bits, 0 to 16777215, then map
    // onto -1 to 1.
    s.generator = s.generator * 1664525u + 1013904223u;
    const float white = static_cast<float>(s.generator >> 8) / 8388607.5f - 1.0f;
    auto& a = s.burst_filters;
    a[0] += (white - a[0]) * s.burst_lowpass;
    a[1] += (a[0] - a[1]) * s.burst_lowpass;
    a[2] += (a[1] - a[2]) * s.burst_highpass;
    const float shaped = a[1] - a[2];
    // The half-sample offset centres the window: a burst of 4 samples is read at 0.125, 0.375,
    // 0.625 and 0.875 of pi, never at the silent ends.
    const float phase = (static_cast<float>(s.burst_position) + 0.5f) /
                        static_cast<float>(s.burst_length) * std::numbers::pi_v<float>;
    const float window = math::pow(std::max(0.0f, math::sin(phase)), 1.6f);
    noise = (0.16f * s.config.hammer_hardness + 0.14f) * window * shaped * s.noise_level;
    ++s.burst_position;
    bursting = s.burst_position < s.burst_length;
  }

  s.output_left += (static_cast<float>(left) - s.output_left) * s.output_coefficient;
  s.output_right += (static_cast<float>(right) - s.output_right) * s.output_coefficient;
  if (alive || bursting || std::abs(s.output_left) >= 1e-5f || std::abs(s.output_right) >= 1e-5f) {
    return {(s.output_left * 0.58f + noise) * s.gain_left,
            (s.output_right * 0.58f + noise) * s.gain_right};
  }
  // Everything has died away: the voice is free again.
  s.active = false;
  s.damped = false;
  s.mode_count = 0;
  s.smoothed.fill(0.0f);
  s.struck.fill(0.0f);
  s.second.fill(0.0f);
  s.burst_position = s.burst_length = 0;
  s.burst_filters = {};
  s.output_left = s.output_right = 0.0f;
  return {0.0f, 0.0f};
}

}  // namespace veltrane::synth
