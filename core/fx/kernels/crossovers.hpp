// The band edges of the multiband units (harmonic drive, multiband
// compressor): the high crossover below the rate's limit, the low one at
// least a sixth of an octave under it.
#pragma once

#include <utility>

namespace veltrane::fx {

// (low, high) in Hz from the two parameter values.
std::pair<double, double> multiband_resolve_crossovers(float sample_rate, double low,
                                                       double high) noexcept;

}  // namespace veltrane::fx
