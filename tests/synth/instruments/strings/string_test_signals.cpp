/*
 * Measures rendered signals for the string tests: where a spectral peak lies, how strong one
 * frequency is, and how long it takes to fall by 60 dB. The peak search reads a windowed FFT,
 * while the decay time fits a line through the amplitudes of overlapping windows.
 */
#include "tests/synth/instruments/strings/string_test_signals.hpp"

#include <cmath>
#include <numbers>

#include "core/fft/prepared_fft.hpp"

namespace veltrane::synth::test {

std::vector<double> hann_spectrum(const std::vector<float>& signal) {
  const std::size_t n = signal.size();
  const auto plan = fft::prepared_fft_plan<double>(n);
  std::vector<double> real(n), imaginary(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(n));
    real[i] = w * signal[i];
  }
  fft::prepared_fft_forward(plan, real, imaginary);
  // Only the lower half is kept, since the spectrum of a real signal mirrors itself. Magnitudes
  // are not scaled by n.
  std::vector<double> magnitude(n / 2);
  for (std::size_t k = 0; k < magnitude.size(); ++k) {
    magnitude[k] = std::hypot(real[k], imaginary[k]);
  }
  return magnitude;
}

double spectral_peak_hz(const std::vector<float>& signal, double rate, double low, double high) {
  const std::vector<double> magnitude = hann_spectrum(signal);
  const double bin = rate / static_cast<double>(signal.size());
  // Staying one bin away from both ends keeps best - 1 and best + 1 inside the array.
  const auto first = static_cast<std::size_t>(std::max(1.0, std::floor(low / bin)));
  const auto last = std::min(magnitude.size() - 2, static_cast<std::size_t>(std::ceil(high / bin)));
  std::size_t best = first;
  for (std::size_t k = first; k <= last; ++k) {
    if (magnitude[k] > magnitude[best]) best = k;
  }
  const double a = std::log(magnitude[best - 1]);
  const double b = std::log(magnitude[best]);
  const double c = std::log(magnitude[best + 1]);
  // Fits a parabola through three log magnitudes to place the peak between bins. Values 1, 3 and 2
  // give 0.5 * (1 - 2) / (1 - 6 + 2), about 0.17 of a bin toward the larger neighbour.
  const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
  return (static_cast<double>(best) + offset) * bin;
}

double tone_amplitude(const std::vector<float>& signal, std::size_t start, std::size_t length,
                      double frequency, double rate) {
  double re = 0.0;
  double im = 0.0;
  for (std::size_t i = 0; i < length; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(length));
    const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(start + i) / rate;
    re += w * signal[start + i] * std::cos(phase);
    im += w * signal[start + i] * std::sin(phase);
  }
  // The window averages 0.5 and the correlation halves the sine again, so the sum is about
  // amplitude * length / 4.
  return 4.0 * std::hypot(re, im) / static_cast<double>(length);
}

double sixty_db_time(const std::vector<float>& signal, double frequency, double rate, double from,
                     double to, std::size_t window) {
  double sum_t = 0.0, sum_l = 0.0, sum_tt = 0.0, sum_tl = 0.0, count = 0.0;
  // Windows overlap by half, so window must be at least 2 for the loop to advance.
  const std::size_t step = window / 2;
  for (auto start = static_cast<std::size_t>(from * rate);
       start + window <= signal.size() && static_cast<double>(start) <= to * rate; start += step) {
    const double t = (static_cast<double>(start) + 0.5 * static_cast<double>(window)) / rate;
    const double level = 20.0 * std::log10(tone_amplitude(signal, start, window, frequency, rate));
    sum_t += t;
    sum_l += level;
    sum_tt += t * t;
    sum_tl += t * level;
    count += 1.0;
  }
  // Least-squares slope in dB per second, which needs at least two windows. A slope of -30 gives 2
  // seconds.
  const double slope = (count * sum_tl - sum_t * sum_l) / (count * sum_tt - sum_t * sum_t);
  return -60.0 / slope;
}

}  // namespace veltrane::synth::test
