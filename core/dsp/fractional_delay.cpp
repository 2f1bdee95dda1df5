/*
 * Samples a shifted sinc under a fixed Kaiser window, then divides by the sum so the coefficients
 * add up to one.
 */
#include "core/dsp/fractional_delay.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/dsp/kaiser.hpp"
#include "core/math/math.hpp"

namespace veltrane::dsp {

std::array<float, kFractionalDelayTaps> fractional_delay_kernel(float fraction) {
  const double f = fraction;
  // NaN fails both comparisons and is rejected too.
  base::ensure(f > 0.0 && f < 1.0, "assertion failed: fraction > 0.0 && fraction < 1.0");
  const double i0_beta = bessel_i0_series(kKaiserBeta * 0.5);
  const double centre = f + 31.0;

  double h[kFractionalDelayTaps];
  double sum = 0.0;
  for (int k = 0; k < kFractionalDelayTaps; ++k) {
    const double delta = k - centre;
    double sinc = 1.0;
    // A fraction too small to survive the addition to 31.0 makes delta zero at k = 31, where the
    // division would give NaN.
    if (delta != 0.0) {
      const double x = delta * 3.141592653589793;
      sinc = math::sin(x) / x;
    }
    // The window stays centred on the whole kernel whatever the fraction.
    const double g = (k - 31.5) / 31.5;
    // The series takes half the Bessel argument, hence the 0.5. At k = 0 and k = 63 the root is 0.
    const double w =
        bessel_i0_series(std::sqrt(std::max(1.0 - g * g, 0.0)) * kKaiserBeta * 0.5) / i0_beta;
    h[k] = sinc * w;
  }
  for (int k = 0; k < kFractionalDelayTaps; ++k) sum = sum + h[k];

  std::array<float, kFractionalDelayTaps> coefficients;
  for (int k = 0; k < kFractionalDelayTaps; ++k) coefficients[k] = static_cast<float>(h[k] / sum);
  return coefficients;
}

}  // namespace veltrane::dsp
