#include "core/fx/plans/detection_range.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::fx {

namespace {

// std::clamp with a NaN value keeps the NaN; a NaN here takes the lower bound
// so the band stays usable.
double clamp_number(double value, double low, double high) noexcept {
  if (std::isnan(value)) return low;
  return std::clamp(value, low, high);
}

}  // namespace

std::pair<double, double> resonance_resolve_range(float sample_rate, double low,
                                                  double high) noexcept {
  const double resolved_high =
      clamp_number(high, 300.0, std::min(0.42 * static_cast<double>(sample_rate), 12500.0));
  const double resolved_low =
      clamp_number(low, 90.0, std::min(resolved_high / 1.059463094359, 10000.0));
  return {resolved_low, resolved_high};
}

}  // namespace veltrane::fx
