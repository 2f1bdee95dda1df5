/*
 * Sums the series by deriving each term from the previous one, which avoids computing factorials
 * or large powers.
 */
#include "core/dsp/kaiser.hpp"

namespace veltrane::dsp {

double bessel_i0_series(double z) noexcept {
  double sum = 1.0;
  double term = 1.0;
  for (int i = 1; i <= 23; ++i) {
    const double ratio = z / static_cast<double>(i);
    term = (ratio * ratio) * term;
    sum = sum + term;
    if (sum * 1e-12 > term) break;
  }
  return sum;
}

}  // namespace veltrane::dsp
