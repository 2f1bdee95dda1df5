/*
 * Applies a Hann window once, then correlates the whole buffer with each trial frequency, so the
 * cost grows with sample count times band width.
 */
#include "tests/support/pitch.hpp"

#include <numbers>
#include <vector>

namespace veltrane::test {

double fundamental_frequency(std::span<const float> samples, double sample_rate, double expected,
                             double band_cents) {
  const std::size_t n = samples.size();
  // The window divides by n - 1, which is zero for one sample and wraps around for none.
  if (n < 2) return 0.0;
  std::vector<double> windowed(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(n - 1));
    windowed[i] = w * samples[i];
  }
  // Cents become a frequency ratio: 40 cents around 440 Hz scans about 429.95 to 450.28 Hz.
  const double low = expected * std::exp2(-band_cents / 1200.0);
  const double high = expected * std::exp2(band_cents / 1200.0);
  double weighted = 0.0;
  double total = 0.0;
  for (double f = low; f <= high; f += 0.05) {
    // One DFT bin by rotation, in double.
    const double step = 2.0 * std::numbers::pi * f / sample_rate;
    const double c = std::cos(step), s = std::sin(step);
    double re = 0.0, im = 0.0, rot_re = 1.0, rot_im = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      re += windowed[i] * rot_re;
      im -= windowed[i] * rot_im;
      // Held aside because the next line still needs the old rot_re.
      const double next_re = rot_re * c - rot_im * s;
      rot_im = rot_re * s + rot_im * c;
      rot_re = next_re;
    }
    const double power = re * re + im * im;
    weighted += power * f;
    total += power;
  }
  // Silence has no power to divide by and reports 0.
  return total > 0.0 ? weighted / total : 0.0;
}

}  // namespace veltrane::test
