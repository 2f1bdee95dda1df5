/*
 * Checks the 64-tap kernel that delays a signal by 31 samples plus a fraction. A long double
 * reference built from a windowed sinc gives the expected taps; other tests check properties of
 * the result, namely symmetry, unit sum, the actual delay of a sine and the rejected fractions.
 */
#include "core/dsp/fractional_delay.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/numeric.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::dsp {
namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Sums the power series of the Bessel function, getting each term from the last by multiplying by
// (x²/4)/k². For x up to 8.6 that factor is at most 18.49/k², so terms shrink from k = 5 on and
// 200 of them are ample.
long double bessel_i0(long double x) {
  long double term = 1, sum = 1;
  for (int k = 1; k < 200; ++k) {
    term *= (x * x / 4) / (static_cast<long double>(k) * k);
    sum += term;
  }
  return sum;
}

// The kernel in long double: sinc centred at 31 + fraction under a Kaiser
// window (beta 8.6) fixed on [0, 63], normalised to unit DC gain.
void reference_kernel(long double fraction, long double* out) {
  long double sum = 0;
  for (int k = 0; k < 64; ++k) {
    const long double delta = k - (31 + fraction);
    const long double sinc = delta == 0 ? 1 : std::sin(kPi * delta) / (kPi * delta);
    const long double g = (k - 31.5L) / 31.5L;
    // Rounding could push 1 − g² slightly below zero at the two ends, and the square root would
    // then be NaN.
    const long double window = bessel_i0(8.6L * std::sqrt(std::fmax(1 - g * g, 0.0L)));
    out[k] = sinc * window;
    sum += out[k];
  }
  for (int k = 0; k < 64; ++k) out[k] /= sum;
}

TEST(FractionalDelayKernel, MatchesLongDoubleDesign) {
  for (float fraction : {0.5f, 0.25f, 0.001f, 0.1f, 0.75f, 0.999f, 1e-6f}) {
    long double expected[64];
    reference_kernel(fraction, expected);
    const auto kernel = fractional_delay_kernel(fraction);
    for (int k = 0; k < 64; ++k) {
      // The relative part allows for rounding to float; the small absolute part covers taps close
      // to zero.
      EXPECT_NEAR(kernel[k], expected[k], std::fabs(expected[k]) * 0x1p-23L + 1e-15L)
          << fraction << " tap " << k;
    }
  }
}

TEST(FractionalDelayKernel, HalfSampleKernelIsSymmetricWithTwoPeaks) {
  const auto kernel = fractional_delay_kernel(0.5f);
  for (int k = 0; k < 32; ++k) {
    // The centre is 31.5, so taps k and 63 − k lie equally far from it and must match to the last
    // bit.
    EXPECT_EQ(base::bits_of(kernel[k]), base::bits_of(kernel[63 - k])) << k;
  }
  for (int k = 0; k < 64; ++k) {
    if (k != 31 && k != 32) {
      EXPECT_LT(kernel[k], kernel[31]) << k;
    }
  }
}

TEST(FractionalDelayKernel, CoefficientsSumToOne) {
  for (float fraction : {0.5f, 0.25f, 0.01f, 0.9f, 0.333f}) {
    const auto kernel = fractional_delay_kernel(fraction);
    long double sum = 0, magnitude = 0;
    for (float c : kernel) {
      sum += c;
      magnitude += std::fabs(c);
    }
    // Rounding a coefficient to float changes it by at most 2^-24 of its size, so the error of the
    // sum is bounded by the summed magnitudes.
    EXPECT_LE(std::fabs(sum - 1), magnitude * 0x1p-24L) << fraction;
  }
}

TEST(FractionalDelayKernel, DelaysASlowSignalBy31AndTheFraction) {
  const auto kernel = fractional_delay_kernel(0.25f);
  const auto signal = [](double t) { return std::sin(2 * 3.141592653589793 * 0.01 * t); };
  // Starting at 100 keeps the output well past the kernel's length, and the step of 7 samples
  // different phases of the sine.
  for (int n = 100; n < 200; n += 7) {
    double out = 0;
    for (int k = 0; k < 64; ++k) out += kernel[k] * signal(n - k);
    EXPECT_NEAR(out, signal(n - 31.25), 1e-5) << n;
  }
}

TEST(FractionalDelayKernel, FractionLostInTheCentreGivesAnExactSincPeak) {
  // 31 + 1e-30 rounds to 31: tap 31 takes the sinc value 1 exactly rather
  // than 0/0.
  const auto kernel = fractional_delay_kernel(1e-30f);
  // At whole distances from the centre the sinc is zero, so the kernel becomes a single tap of 1
  // among near-zero ones.
  EXPECT_NEAR(kernel[31], 1.0f, 1e-6);
  for (int k = 0; k < 64; ++k) {
    EXPECT_TRUE(std::isfinite(kernel[k]));
    if (k != 31) {
      EXPECT_LT(std::fabs(kernel[k]), 1e-6f) << k;
    }
  }
}

// Both ends are excluded. NaN is refused too, because it fails both comparisons in the condition.
TEST(FractionalDelayKernel, FractionsOutsideTheOpenUnitIntervalAreInternalErrors) {
  for (float fraction : {0.0f, -0.0f, 1.0f, -0.5f, 1.5f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()}) {
    EXPECT_THAT([&] { fractional_delay_kernel(fraction); },
                test::ThrowsInternalError("assertion failed: fraction > 0.0 && fraction < 1.0"))
        << fraction;
  }
}

}  // namespace
}  // namespace veltrane::dsp
