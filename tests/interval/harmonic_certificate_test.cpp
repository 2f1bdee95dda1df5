/*
 * Checks the harmonic certificate of a periodic table, and the enclosure FFT, against 200-bit MPFR
 * evaluation. The certificate tests build a table from samples, ask for a certificate up to
 * harmonic a, then rebuild the band-limited sum B from the returned coefficients and measure how
 * far the cells stray from it. The measured distances must not exceed the bounds, and smooth
 * inputs must also give narrow ones. Refusals come back as an empty result, while a length that is
 * no power of two or a frame index out of range raises an internal error. Fixed seeds keep the
 * random inputs repeatable.
 */
#include "core/interval/harmonic_certificate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/interval/reference.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::interval {
namespace {

using ref::BigFloat;

// Far more than the 53 bits of a double, so the reference's own rounding is tiny beside the bounds
// under test.
constexpr mpfr_prec_t kCertificatePrecision = 200;

// Samples of sum over k = 1 .. a of 2 Re(c_k e^(2 pi i k j / n)).
std::vector<double> band_limited_samples(const std::vector<HarmonicCoefficient>& c, std::size_t n) {
  std::vector<double> samples(n);
  for (std::size_t j = 0; j < n; ++j) {
    long double sum = 0;
    for (std::size_t k = 1; k <= c.size(); ++k) {
      // Whole turns are dropped in integers before the conversion, which keeps the angle below 2
      // pi and its rounding error small. With n = 64, k = 3 and j = 50, the product 150 becomes
      // 22.
      const long double angle = 2.0L * 3.14159265358979323846264338327950288L *
                                static_cast<long double>((k * j) % n) / static_cast<long double>(n);
      // Harmonic k sits at index k - 1. There is no constant term, so the samples have no mean
      // apart from rounding.
      sum += 2.0L * (c[k - 1].re * std::cos(angle) - c[k - 1].im * std::sin(angle));
    }
    samples[j] = static_cast<double>(sum);
  }
  return samples;
}

std::vector<HarmonicCoefficient> random_harmonics(std::size_t a, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<HarmonicCoefficient> c(a);
  for (auto& h : c) h = {unit(rng) / 4, unit(rng) / 4};
  return c;
}

// The largest MPFR |cell - B| and |B| over 16 positions per cell, B from the
// certificate's own harmonics.
struct Distances {
  // Both are maxima over sample points, so they can fall short of the true suprema: exceeding a
  // bound disproves it, staying below does not prove it.
  double to_band_limited;
  double band_limited;
};

Distances measured_distances(const PeriodicTable& table, const HarmonicCertificate& cert) {
  const std::size_t n = table.cells.size();
  BigFloat pi(kCertificatePrecision), value(kCertificatePrecision), b(kCertificatePrecision),
      angle(kCertificatePrecision), term(kCertificatePrecision), s(kCertificatePrecision),
      c(kCertificatePrecision), diff(kCertificatePrecision);
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  double worst = 0, largest = 0;
  for (std::size_t j = 0; j < n; ++j) {
    for (int i = 0; i < 16; ++i) {
      // u stops at 15/16; the right end of a cell is the place where the next cell starts with u =
      // 0.
      const double u = i / 16.0;
      // The cell polynomial exactly (u is a short binary fraction).
      mpfr_set_d(value.get(), table.cells[j].c[7], MPFR_RNDN);
      // Horner's rule, from the degree-7 coefficient down to the constant one.
      for (int e = 6; e >= 0; --e) {
        mpfr_mul_d(value.get(), value.get(), u, MPFR_RNDN);
        mpfr_add_d(value.get(), value.get(), table.cells[j].c[e], MPFR_RNDN);
      }
      mpfr_set_zero(b.get(), 1);
      for (std::size_t k = 1; k <= cert.harmonics.size(); ++k) {
        // angle = 2 pi k (j + u) / n
        mpfr_mul_d(angle.get(), pi.get(), 2.0 * static_cast<double>(k), MPFR_RNDN);
        // j + u needs just four fractional bits, so the double sum is exact for these table sizes
        // and adds no error to the angle.
        mpfr_mul_d(angle.get(), angle.get(), static_cast<double>(j) + u, MPFR_RNDN);
        mpfr_div_d(angle.get(), angle.get(), static_cast<double>(n), MPFR_RNDN);
        mpfr_sin_cos(s.get(), c.get(), angle.get(), MPFR_RNDN);
        mpfr_mul_d(term.get(), c.get(), cert.harmonics[k - 1].re, MPFR_RNDN);
        // The sine is overwritten by its product here, which is fine because s is refilled for the
        // next harmonic.
        mpfr_mul_d(s.get(), s.get(), cert.harmonics[k - 1].im, MPFR_RNDN);
        mpfr_sub(term.get(), term.get(), s.get(), MPFR_RNDN);
        // Doubling the real part accounts for the conjugate harmonic, matching the factor 2 in
        // band_limited_samples.
        mpfr_mul_2ui(term.get(), term.get(), 1, MPFR_RNDN);
        mpfr_add(b.get(), b.get(), term.get(), MPFR_RNDN);
      }
      mpfr_sub(diff.get(), value.get(), b.get(), MPFR_RNDN);
      worst = std::max(worst, std::fabs(mpfr_get_d(diff.get(), MPFR_RNDU)));
      largest = std::max(largest, std::fabs(mpfr_get_d(b.get(), MPFR_RNDU)));
    }
  }
  return {worst, largest};
}

TEST(HarmonicCertificate, BandLimitedFramesAreCertifiedTightly) {
  std::mt19937_64 rng(2024);
  for (std::size_t a : {1u, 3u, 7u, 15u}) {
    // Each a + 1 is a power of two, so n is one as well: 64, 128, 256 and 512. It also leaves a
    // far below n / 2.
    const std::size_t n = 32 * (a + 1);
    const auto truth = random_harmonics(a, rng);
    const PeriodicTable table = build_periodic_table(n, n * 64, band_limited_samples(truth, n));
    const auto cert = harmonic_certificate(view_of(table), a);
    ASSERT_TRUE(cert) << a;
    ASSERT_EQ(cert->harmonics.size(), a);
    for (std::size_t k = 0; k < a; ++k) {
      // The samples hold no harmonic above a, so nothing aliases and the coefficients must come
      // back up to rounding.
      EXPECT_NEAR(cert->harmonics[k].re, truth[k].re, 1e-12);
      EXPECT_NEAR(cert->harmonics[k].im, truth[k].im, 1e-12);
    }
    const Distances d = measured_distances(table, *cert);
    EXPECT_LE(d.to_band_limited, cert->total_bound) << a;
    EXPECT_LE(d.band_limited, cert->amplitude_sum) << a;
    // A bound too wide to use is a fault too.
    EXPECT_LT(cert->total_bound, 1e-8 * cert->amplitude_sum) << a;
    // Polynomial cells cannot follow a nonzero trigonometric sum exactly, so a bound of zero would
    // be false.
    EXPECT_GT(cert->total_bound, 0.0);
  }
}

// Random samples have content above harmonic a, which the bound has to absorb. It may be large
// here, so containment is checked but not tightness.
TEST(HarmonicCertificate, RoughFramesStayContained) {
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int round = 0; round < 6; ++round) {
    const std::size_t n = std::size_t{8} << (round % 4);
    std::vector<double> samples(n);
    for (double& s : samples) s = unit(rng) * 3.0;
    const PeriodicTable table = build_periodic_table(n, n * 64, samples);
    // Draws a from 1 to n / 2 - 1, the accepted range; n = 8 gives 1, 2 or 3.
    const std::uint64_t a = 1 + rng() % (n / 2 - 1);
    const auto cert = harmonic_certificate(view_of(table), a);
    ASSERT_TRUE(cert) << n << " " << a;
    const Distances d = measured_distances(table, *cert);
    EXPECT_LE(d.to_band_limited, cert->total_bound) << n << " " << a;
    EXPECT_LE(d.band_limited, cert->amplitude_sum) << n << " " << a;
  }
}

TEST(EnclosureFft, ContainsTheHighPrecisionTransform) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (std::size_t n : {1u, 2u, 4u, 16u, 64u, 256u}) {
    std::vector<ComplexEnclosure> values(n);
    std::vector<double> re(n), im(n);
    for (std::size_t k = 0; k < n; ++k) {
      re[k] = unit(rng);
      im[k] = unit(rng);
      // Point enclosures: the inputs are exact, so any width in the output comes from the
      // transform.
      values[k] = {{re[k], re[k]}, {im[k], im[k]}};
    }
    // The transform works in place, so re and im keep the inputs for the reference sum.
    ASSERT_TRUE(enclosure_fft(values)) << n;
    BigFloat pi(kCertificatePrecision), angle(kCertificatePrecision), s(kCertificatePrecision),
        c(kCertificatePrecision), sum_re(kCertificatePrecision), sum_im(kCertificatePrecision),
        t(kCertificatePrecision);
    mpfr_const_pi(pi.get(), MPFR_RNDN);
    for (std::size_t j = 0; j < n; ++j) {
      mpfr_set_zero(sum_re.get(), 1);
      mpfr_set_zero(sum_im.get(), 1);
      for (std::size_t k = 0; k < n; ++k) {
        // The positive angle fixes the convention: output j is the sum of x_k e^(+2 pi i j k / n),
        // with no division by n.
        mpfr_mul_d(angle.get(), pi.get(), 2.0 * static_cast<double>((j * k) % n), MPFR_RNDN);
        mpfr_div_d(angle.get(), angle.get(), static_cast<double>(n), MPFR_RNDN);
        mpfr_sin_cos(s.get(), c.get(), angle.get(), MPFR_RNDN);
        // (re + i im)(c + i s)
        mpfr_mul_d(t.get(), c.get(), re[k], MPFR_RNDN);
        mpfr_add(sum_re.get(), sum_re.get(), t.get(), MPFR_RNDN);
        mpfr_mul_d(t.get(), s.get(), im[k], MPFR_RNDN);
        mpfr_sub(sum_re.get(), sum_re.get(), t.get(), MPFR_RNDN);
        mpfr_mul_d(t.get(), s.get(), re[k], MPFR_RNDN);
        mpfr_add(sum_im.get(), sum_im.get(), t.get(), MPFR_RNDN);
        mpfr_mul_d(t.get(), c.get(), im[k], MPFR_RNDN);
        mpfr_add(sum_im.get(), sum_im.get(), t.get(), MPFR_RNDN);
      }
      EXPECT_TRUE(ref::contains(values[j].re, sum_re.get())) << n << " " << j;
      EXPECT_TRUE(ref::contains(values[j].im, sum_im.get())) << n << " " << j;
      // Without a width limit, needlessly wide enclosures would pass the containment checks.
      EXPECT_LT(values[j].re.upper - values[j].re.lower, 1e-10);
    }
  }
  std::vector<ComplexEnclosure> three(3, ComplexEnclosure{{0, 0}, {0, 0}});
  EXPECT_FALSE(enclosure_fft(three));
  std::vector<ComplexEnclosure> spoilt(8, ComplexEnclosure{{0, 0}, {0, 0}});
  spoilt[3].im.upper = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(enclosure_fft(spoilt));
  // Finite inputs whose sum is not: eight times 1e308 exceeds the largest double, about 1.8e308,
  // so the transform has to refuse.
  std::vector<ComplexEnclosure> huge(8, ComplexEnclosure{{1e308, 1e308}, {0, 0}});
  EXPECT_FALSE(enclosure_fft(huge));
}

PeriodicTable constant_table(std::size_t n, double v) {
  return build_periodic_table(n, n * 64, std::vector<double>(n, v));
}

TEST(HarmonicCertificate, EdgeCases) {
  std::mt19937_64 rng(9);
  const PeriodicTable table =
      build_periodic_table(64, 64 * 64, band_limited_samples(random_harmonics(3, rng), 64));
  // For n = 64 the harmonic count must lie in 1 .. n / 2 - 1, so 0 and 32 are refused and 31 is
  // the last one accepted.
  EXPECT_FALSE(harmonic_certificate(view_of(table), 0));
  EXPECT_FALSE(harmonic_certificate(view_of(table), 32));
  EXPECT_TRUE(harmonic_certificate(view_of(table), 31));

  const PeriodicTable four = build_periodic_table(4, 256, std::vector<double>{1, -2, 0.5, 3});
  EXPECT_TRUE(harmonic_certificate(view_of(four), 1));
  EXPECT_FALSE(harmonic_certificate(view_of(four), 2));

  // The temporary table lives until the end of this full expression, long enough for the call to
  // read it through the view.
  const auto constant = harmonic_certificate(view_of(constant_table(32, 0.75)), 3);
  ASSERT_TRUE(constant);
  for (const HarmonicCoefficient& c : constant->harmonics) {
    EXPECT_LT(std::fabs(c.re) + std::fabs(c.im), 1e-15);
  }
  // The band-limited sum starts at k = 1 and cannot represent a mean, so the whole 0.75 has to
  // appear in the residual and in the total bound.
  EXPECT_GE(constant->sample_residual, 0.75);
  EXPECT_GE(constant->total_bound, 0.75);

  for (double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e308}) {
    std::vector<double> samples = band_limited_samples(random_harmonics(3, rng), 64);
    samples[17] = bad;
    const PeriodicTable spoilt = build_periodic_table(64, 64 * 64, samples);
    EXPECT_FALSE(harmonic_certificate(view_of(spoilt), 3)) << bad;
  }
  // Hand-made cells whose higher coefficients are not finite.
  PeriodicTable hand = constant_table(16, 0.5);
  // The samples were harmless and one higher coefficient is spoilt afterwards, so looking at the
  // constant coefficients alone would miss it.
  hand.cells[5].c[4] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(harmonic_certificate(view_of(hand), 2));

  // Here a = 2 is within range for 12 cells, which leaves the length as the reason for the error.
  std::vector<CellPolynomial> odd(12);
  EXPECT_THAT(
      [&] {
        harmonic_certificate({odd.data(), odd.size()}, 2);
      },
      test::ThrowsInternalError("FFT size must be a power of two >= 2"));

  // Two frames, so index 2 below is the first one out of range. The grid holds views, so both
  // tables must outlive it.
  FrameGrid grid{{view_of(table), view_of(four)}};
  const auto through_grid = frame_grid_certificate(grid, 0, 3);
  const auto direct = harmonic_certificate(view_of(table), 3);
  ASSERT_TRUE(through_grid && direct);
  EXPECT_TRUE(ref::same_bits(through_grid->total_bound, direct->total_bound));
  EXPECT_THAT([&] { frame_grid_certificate(grid, 2, 1); },
              test::ThrowsInternalError("frame index is within the frame grid"));
}

TEST(HarmonicCertificate, LengthLimits) {
  std::mt19937_64 rng(10);
  const std::size_t n = 65536;
  const PeriodicTable large =
      build_periodic_table(n, n * 64, band_limited_samples(random_harmonics(2, rng), n));
  const auto cert = harmonic_certificate(view_of(large), 2);
  ASSERT_TRUE(cert);
  EXPECT_LT(cert->total_bound, 1e-8 * cert->amplitude_sum);
  // Twice the accepted length above, still a power of two and with a in range, so the refusal
  // comes from the size.
  const PeriodicTable larger = constant_table(131072, 0.25);
  EXPECT_FALSE(harmonic_certificate(view_of(larger), 2));
}

}  // namespace
}  // namespace veltrane::interval
