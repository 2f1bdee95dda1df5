// The resonance suppressor's detection band: the upper edge below the rate's
// limit, the lower at least a half step under it.
#pragma once

#include <utility>

namespace veltrane::fx {

// (low, high) in Hz from the two parameter values.
std::pair<double, double> resonance_resolve_range(float sample_rate, double low,
                                                  double high) noexcept;

}  // namespace veltrane::fx
