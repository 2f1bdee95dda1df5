/*
 * Turns two requested crossover frequencies into an ordered pair by fixing the high one first and
 * then holding the low one under it.
 */
#include "core/fx/kernels/crossovers.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::fx {

std::pair<double, double> multiband_resolve_crossovers(float sample_rate, double low,
                                                       double high) noexcept {
  const double rate = sample_rate;
  const double upper =
      std::isfinite(rate) ? std::min(0.45 * std::clamp(rate, 8000.0, 384000.0), 20000.0) : 20000.0;
  const double resolved_high = std::clamp(std::isfinite(high) ? high : 2800.0, 80.0, upper);
  // A high of 2800 Hz limits the low to about 2494 Hz. The smallest high, 80 Hz, still allows 71
  // Hz, so the clamp below keeps its bounds in order.
  const double low_limit = std::min(resolved_high / 1.122462048309373, 18000.0);
  const double resolved_low = std::clamp(std::isfinite(low) ? low : 180.0, 30.0, low_limit);
  return {resolved_low, resolved_high};
}

}  // namespace veltrane::fx
