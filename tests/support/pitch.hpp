// Pitch measurement for sound tests: the frequency of the strongest partial
// near an expected fundamental, robust to the slow beating of detuned
// oscillator pairs.
#pragma once

#include <cmath>
#include <span>

namespace veltrane::test {

// The power-weighted mean frequency of the Hann-windowed spectrum within
// ±`band_cents` of `expected`, scanned in 0.05 Hz steps. Two equal partials
// around a centre (a detuned pair) give the centre.
double fundamental_frequency(std::span<const float> samples, double sample_rate, double expected,
                             double band_cents = 40.0);

inline double cents(double measured, double expected) {
  return 1200.0 * std::log2(measured / expected);
}

}  // namespace veltrane::test
