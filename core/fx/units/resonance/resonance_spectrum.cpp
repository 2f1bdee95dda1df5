/*
 * Separates two real channels from one complex transform by its conjugate symmetry, keeping the
 * stronger channel's power for each bin together with a running sum.
 */
#include "core/fx/units/resonance/resonance_spectrum.hpp"

#include <algorithm>

namespace veltrane::fx {

bool resonance_two_channel_spectrum(std::span<const float> real, std::span<const float> imaginary,
                                    std::span<double> spectrum, std::span<double> prefix) noexcept {
  const std::size_t n = real.size();
  if (n < 2 || imaginary.size() != n || spectrum.size() != n / 2 + 1 ||
      prefix.size() != n / 2 + 2) {
    return false;
  }
  // A Hann-windowed sine of amplitude a peaks at aN/4; the unhalved sum below doubles that to
  // aN/2, and 2/N brings it to a.
  const double scale = (2.0 / static_cast<double>(n)) * (2.0 / static_cast<double>(n));
  prefix[0] = 0;
  for (std::size_t k = 0; k <= n / 2; ++k) {
    // The modulo pairs bin 0 with itself: for n = 8, k = 0 gives 0 and k = 3 gives 5.
    const std::size_t m = (n - k) % n;
    const double xr = real[k], xi = imaginary[k];
    const double yr = real[m], yi = -static_cast<double>(imaginary[m]);  // conj X[m]
    // X[k] + conj X[m] is twice the left bin, X[k] - conj X[m] twice j times the right.
    const double sum_r = xr + yr, sum_i = xi + yi;
    const double diff_r = xr - yr, diff_i = xi - yi;
    const double left = sum_r * sum_r + sum_i * sum_i;
    const double right = diff_r * diff_r + diff_i * diff_i;
    spectrum[k] = scale * std::max(left, right);
    prefix[k + 1] = prefix[k] + spectrum[k];
  }
  return true;
}

}  // namespace veltrane::fx
