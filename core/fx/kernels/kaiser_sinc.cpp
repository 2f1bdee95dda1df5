/*
 * Designs low-pass taps by weighting a sinc with a Kaiser window, using one Bessel helper for both
 * the window and its norm.
 */
#include "core/fx/kernels/kaiser_sinc.hpp"

#include <cmath>

#include "core/dsp/kaiser.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

constexpr float kCutoffRadians = 1.3665929f;  // 0.435 pi
constexpr float kPi = 3.1415927f;
constexpr float kCentreGain = 0.435f;
constexpr float kBeta = 7.0f;

float window_bessel(float argument) noexcept {
  return static_cast<float>(dsp::bessel_i0_series(static_cast<double>(argument) * 0.5));
}

}  // namespace

float kaiser_sinc_norm() noexcept { return window_bessel(kBeta); }

std::size_t kaiser_sinc_taps(std::size_t first, std::size_t end, float centre, float norm,
                             std::span<float> output) noexcept {
  if (end <= first) return 0;
  // The check above keeps the subtraction from wrapping. Positions 10 up to 20 with room for 4
  // give the taps of 10 to 13.
  const std::size_t count = end - first < output.size() ? end - first : output.size();
  for (std::size_t slot = 0; slot < count; ++slot) {
    const float t = static_cast<float>(first + slot) - centre;
    const float ideal = t == 0.0f ? kCentreGain : math::sin(kCutoffRadians * t) / (kPi * t);
    const float ratio = t / centre;
    const float inside = 1.0f - ratio * ratio;
    // Written so that a NaN (a zero centre) closes the window like a negative.
    const float argument = kBeta * std::sqrt(inside > 0.0f ? inside : 0.0f);
    // At the centre the ratio is 0 and the argument is 7, so with the norm from kaiser_sinc_norm
    // the quotient is exactly 1 and the tap is 0.435.
    output[slot] = ideal * (window_bessel(argument) / norm);
  }
  return count;
}

}  // namespace veltrane::fx
