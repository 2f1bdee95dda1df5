// One-pole smoothers that let performer gestures glide instead of jumping,
// in double and single precision, and the exact two-sum summation that adds
// several smoothed sources without losing the small ones. Everything here is
// allocation-free and may run on the audio thread.
#pragma once

#include <cmath>

namespace veltrane::synth {

// Fraction of the remaining distance covered per step; 1 follows at once.
struct SignalSmoother {
  double value = 0.0;
  double target = 0.0;
  double coefficient = 1.0;
};

struct SignalSmoother32 {
  float value = 0.0f;
  float target = 0.0f;
  float coefficient = 1.0f;
};

// Coefficient of a one-pole smoother with time constant `time_ms` at
// `sample_rate`: 1 - e^(-1/n) for n = max(rate, 1) * time / 1000 samples,
// and exactly 1 when rate or time is not finite or n is at most 2^-52.
double smoother_coefficient(double sample_rate, double time_ms) noexcept;

// The single-precision coefficient: n = max(rate, 1) * time / 1000 in binary32
// (a NaN rate counts as 1), 1 - expf(-1/n), and exactly 1 when n is at most
// 2^-23 or not finite.
float smoother_coefficient32(float sample_rate, float time_ms) noexcept;

// One step; returns the new value. A difference that overflows is bridged
// by weighting both ends instead.
inline double step_smoother(SignalSmoother& smoother) noexcept {
  if (smoother.coefficient == 1.0) {
    smoother.value = smoother.target;
    return smoother.value;
  }
  const double distance = smoother.target - smoother.value;
  if (std::isfinite(distance)) {
    smoother.value = smoother.value + smoother.coefficient * distance;
  } else {
    smoother.value =
        smoother.target * smoother.coefficient + (1.0 - smoother.coefficient) * smoother.value;
  }
  return smoother.value;
}

inline float step_smoother(SignalSmoother32& smoother) noexcept {
  smoother.value = (smoother.target - smoother.value) * smoother.coefficient + smoother.value;
  return smoother.value;
}

// The rounded sum and its exact rounding error.
struct TwoSum {
  double sum = 0.0;
  double error = 0.0;
};

inline TwoSum two_sum(double a, double b) noexcept {
  const double sum = a + b;
  const double b_part = sum - a;
  const double a_part = sum - b_part;
  return {sum, (a - a_part) + (b - b_part)};
}

// a + b + c with the rounding errors of both additions added back, so that
// 1e16 + 1 - 1e16 gives 1. Callers skip it when every term is zero.
inline double compensated_sum3(double a, double b, double c) noexcept {
  const TwoSum first = two_sum(a, b);
  const TwoSum second = two_sum(first.sum, c);
  const TwoSum errors = two_sum(first.error, second.error);
  const TwoSum total = two_sum(second.sum, errors.sum);
  return (total.error + errors.error) + total.sum;
}

}  // namespace veltrane::synth
