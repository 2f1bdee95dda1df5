/*
 * Computes filter taps as an ideal sinc response times a Kaiser window, scaled by a norm that the
 * caller passes in.
 */
#include "core/fx/kernels/kaiser.hpp"

#include <algorithm>
#include <cmath>

#include "core/dsp/kaiser.hpp"

namespace veltrane::fx {
namespace {

constexpr float kCutoff = 0.435f;
// 0.435 pi and pi as binary32.
constexpr float kCutoffRadians = 1.3665929f;
constexpr float kPi = 3.1415927f;
constexpr float kBeta = 7.0f;

}  // namespace

float kaiser_sinc_norm() noexcept {
  return static_cast<float>(dsp::bessel_i0_series(static_cast<double>(kBeta) / 2.0));
}

std::size_t kaiser_sinc_taps(std::size_t first, std::size_t end, float centre, float norm,
                             std::span<float> output) noexcept {
  if (end <= first) return 0;
  const std::size_t count = std::min(end - first, output.size());
  for (std::size_t slot = 0; slot < count; ++slot) {
    const float t = static_cast<float>(first + slot) - centre;
    // At the centre the quotient would be 0/0; its limit there is the cut-off itself.
    const float ideal = t == 0.0f ? kCutoff : std::sin(kCutoffRadians * t) / (kPi * t);
    const float ratio = t / centre;
    // Beyond the window's ends the ratio exceeds 1 and the root would be NaN, so its input is held
    // at 0. Keep 0.0f as the first argument: std::max then also answers 0 for a NaN ratio.
    const float argument = kBeta * std::sqrt(std::max(0.0f, 1.0f - ratio * ratio));
    // The series takes half its argument.
    const double window = dsp::bessel_i0_series(static_cast<double>(argument) / 2.0);
    output[slot] = ideal * (static_cast<float>(window) / norm);
  }
  return count;
}

}  // namespace veltrane::fx
