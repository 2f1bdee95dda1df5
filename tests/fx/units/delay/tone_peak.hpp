// Spectrum probes for the delay unit tests: the magnitude of a Hann-windowed
// transform at any frequency, and the frequency of its largest peak found by
// a fine scan and a golden-section search (far finer than a bin).
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <span>

namespace veltrane::fx::test_tone {

inline std::complex<double> windowed_transform(std::span<const float> x, double frequency,
                                               double rate, bool hann = true) {
  std::complex<double> sum = 0;
  const double n = static_cast<double>(x.size());
  const double step = -2.0 * std::numbers::pi * frequency / rate;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double w =
        hann ? 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n) : 1.0;
    sum += w * static_cast<double>(x[i]) * std::polar(1.0, step * static_cast<double>(i));
  }
  return sum;
}

inline double magnitude_at(std::span<const float> x, double frequency, double rate) {
  return std::abs(windowed_transform(x, frequency, rate));
}

// Of a whole impulse response, which needs no window.
inline double response_at(std::span<const float> x, double frequency, double rate) {
  return std::abs(windowed_transform(x, frequency, rate, false));
}

// The strongest frequency within [low, high].
inline double peak_frequency(std::span<const float> x, double rate, double low, double high) {
  const double coarse_step = rate / static_cast<double>(x.size()) / 4.0;
  double best = low;
  double best_magnitude = -1;
  for (double f = low; f <= high; f += coarse_step) {
    const double m = magnitude_at(x, f, rate);
    if (m > best_magnitude) {
      best_magnitude = m;
      best = f;
    }
  }
  double a = best - coarse_step;
  double b = best + coarse_step;
  const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int i = 0; i < 40; ++i) {
    const double c = b - ratio * (b - a);
    const double d = a + ratio * (b - a);
    if (magnitude_at(x, c, rate) > magnitude_at(x, d, rate)) {
      b = d;
    } else {
      a = c;
    }
  }
  return (a + b) / 2.0;
}

}  // namespace veltrane::fx::test_tone
