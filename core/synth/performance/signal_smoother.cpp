/*
 * Turns a time constant and a sample rate into the fraction a one-pole smoother moves per step, in
 * two precisions, falling back to 1 (follow at once) where the sample count is too small or not
 * finite.
 */
#include "core/synth/performance/signal_smoother.hpp"

#include <algorithm>

#include "core/base/time_units.hpp"
#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

constexpr double kWideShortestSamples = 0x1p-52;
constexpr float kNarrowShortestSamples = 0x1p-23f;

}  // namespace

double smoother_coefficient(double sample_rate, double time_ms) noexcept {
  if (!std::isfinite(sample_rate) || !std::isfinite(time_ms)) return 1.0;
  const double samples = std::max(sample_rate, 1.0) * (std::max(time_ms, 0.0) * 0.001);
  if (!(samples > kWideShortestSamples) || !std::isfinite(samples)) return 1.0;
  // expm1 keeps the digits that 1 - exp would cancel when the exponent is tiny: 48000 Hz and 10 ms
  // give n = 480 and about 0.00208.
  return -math::expm1(-1.0 / samples);
}

float smoother_coefficient32(float sample_rate, float time_ms) noexcept {
  const float rate = std::isnan(sample_rate) ? 1.0f : std::max(sample_rate, 1.0f);
  const float samples = rate * (std::max(time_ms, 0.0f) / base::kMillisecondsPerSecond);
  // An infinite rate would otherwise give coefficient 0: a smoother that
  // never moves.
  if (!(samples > kNarrowShortestSamples) || !std::isfinite(samples)) return 1.0f;
  return 1.0f - math::exp(-1.0f / samples);
}

}  // namespace veltrane::synth
