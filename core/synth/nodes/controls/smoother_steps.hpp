// The smoother laws shared by the recurrence's operations (internal).
#pragma once

#include <bit>
#include <cmath>

#include "core/synth/nodes/controls/control_recurrence.hpp"

namespace veltrane::synth::controls {

inline constexpr double kLargestBinary32 = 3.4028234663852886e38;
// 2^512 and 2^-512: compensated currents are held scaled so that the low
// part keeps its precision for tiny control values.
inline constexpr double kCompensatedScale = 0x1p512;
inline constexpr double kCompensatedUnscale = 0x1p-512;
inline constexpr double kCompensatedReadOutFloor = 0x1p-510;

struct Sum {
  double sum;
  double error;
};

// a + b = sum + error exactly, for finite operands.
inline Sum two_sum(double a, double b) noexcept {
  const double sum = a + b;
  const double b_virtual = sum - a;
  const double a_virtual = sum - b_virtual;
  return {sum, (a - a_virtual) + (b - b_virtual)};
}

float binary32_coefficient(float time_ms, float sample_rate_hz) noexcept;
double binary64_coefficient(double time_ms, double sample_rate_hz) noexcept;
double binary64_next(double current, double target, double coefficient) noexcept;

inline float binary32_next(float current, float target, float coefficient) noexcept {
  return (target - current) * coefficient + current;
}

// One step; returns the value the step produces.
double compensated_step(CompensatedSmoother& smoother) noexcept;

}  // namespace veltrane::synth::controls
