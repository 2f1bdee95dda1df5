/*
 * Compares the enclosures from bernstein_fourier_moments with values recomputed in MPFR at much
 * higher precision. For one frequency z, the MomentReference constructor builds eight reference
 * moments, and enclosed_by then checks that each real and imaginary part lies inside its
 * enclosure. Interval inputs are checked by sampling point frequencies inside them, since the
 * result for an interval has to hold for each of those. The closing step,
 * bernstein_fourier_finish, is also called directly with hand-made terms, and a last test counts
 * allocations.
 */
#include "core/interval/bernstein_fourier.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/interval/reference.hpp"
#include "tests/support/allocation_counter.hpp"

namespace veltrane::interval {
namespace {

using ref::BigFloat;

constexpr double kBernsteinInf = std::numeric_limits<double>::infinity();

// M_j(z) = integral over [0, 1] of e^(i z t) B_j(t) dt from the closed form of
// the monomial integrals I_m = integral of t^m e^(i z t):
//   I_0 = (e^(iz) - 1) / (iz),  I_m = (e^(iz) - m I_(m-1)) / (iz),
// evaluated with enough precision to absorb the recursion's cancellation.
class MomentReference {
 public:
  explicit MomentReference(double z) {
    int exponent = 0;
    std::frexp(z, &exponent);
    // Each of the eight divisions by z enlarges earlier rounding errors by about 1/|z|, so a small
    // z costs roughly -exponent bits per step. For z = 1e-300 frexp gives exponent -996 and the
    // precision becomes 320 + 8 * 996 = 8288 bits; from |z| = 0.5 upwards it stays at 320.
    const mpfr_prec_t precision = 320 + 8 * std::max(0, -exponent);
    for (int j = 0; j < 8; ++j) {
      mpfr_init2(re_[j], precision);
      mpfr_init2(im_[j], precision);
    }
    // The closed form divides by z, so zero takes the limit instead: each B_j integrates to 1/8
    // over [0, 1] and the imaginary part vanishes. The early return must stay below the mpfr_init2
    // loop, because the destructor clears all the numbers on this path too.
    if (z == 0.0) {
      for (int j = 0; j < 8; ++j) {
        mpfr_set_d(re_[j], 0.125, MPFR_RNDN);
        mpfr_set_zero(im_[j], 1);
      }
      return;
    }
    BigFloat zz(precision), c(precision), s(precision), ir[8], ii[8], tr(precision), ti(precision);
    for (int m = 0; m < 8; ++m) {
      mpfr_set_prec(ir[m].get(), precision);
      mpfr_set_prec(ii[m].get(), precision);
    }
    mpfr_set_d(zz.get(), z, MPFR_RNDN);
    mpfr_sin_cos(s.get(), c.get(), zz.get(), MPFR_RNDN);
    for (int m = 0; m < 8; ++m) {
      // numerator = e^(iz) - m I_(m-1)  (or - 1 for m = 0)
      if (m == 0) {
        mpfr_sub_ui(tr.get(), c.get(), 1, MPFR_RNDN);
        mpfr_set(ti.get(), s.get(), MPFR_RNDN);
      } else {
        mpfr_mul_ui(tr.get(), ir[m - 1].get(), m, MPFR_RNDN);
        mpfr_sub(tr.get(), c.get(), tr.get(), MPFR_RNDN);
        mpfr_mul_ui(ti.get(), ii[m - 1].get(), m, MPFR_RNDN);
        mpfr_sub(ti.get(), s.get(), ti.get(), MPFR_RNDN);
      }
      // (x + i y) / (i z) = (y - i x) / z
      mpfr_div(ir[m].get(), ti.get(), zz.get(), MPFR_RNDN);
      mpfr_div(ii[m].get(), tr.get(), zz.get(), MPFR_RNDN);
      mpfr_neg(ii[m].get(), ii[m].get(), MPFR_RNDN);
    }
    // B_j = C(7, j) t^j (1 - t)^(7 - j) = C(7, j) sum_i C(7 - j, i) (-1)^i t^(j + i)
    static const long kBinomial[8][8] = {{1},
                                         {1, 1},
                                         {1, 2, 1},
                                         {1, 3, 3, 1},
                                         {1, 4, 6, 4, 1},
                                         {1, 5, 10, 10, 5, 1},
                                         {1, 6, 15, 20, 15, 6, 1},
                                         {1, 7, 21, 35, 35, 21, 7, 1}};
    // Combines the monomial integrals into the Bernstein ones; j + i stays at or below 7. For j =
    // 6 the factors are 7 * 1 * 1 and 7 * 1 * -1, giving 7 I_6 - 7 I_7, which matches B_6 = 7 t^6
    // - 7 t^7.
    for (int j = 0; j < 8; ++j) {
      mpfr_set_zero(re_[j], 1);
      mpfr_set_zero(im_[j], 1);
      for (int i = 0; i <= 7 - j; ++i) {
        const long factor = kBinomial[7][j] * kBinomial[7 - j][i] * (i % 2 ? -1 : 1);
        mpfr_mul_si(tr.get(), ir[j + i].get(), factor, MPFR_RNDN);
        mpfr_add(re_[j], re_[j], tr.get(), MPFR_RNDN);
        mpfr_mul_si(ti.get(), ii[j + i].get(), factor, MPFR_RNDN);
        mpfr_add(im_[j], im_[j], ti.get(), MPFR_RNDN);
      }
    }
  }
  // The mpfr_t arrays own heap storage, so copying is deleted below: a member-wise copy would
  // clear the same storage twice.
  ~MomentReference() {
    for (int j = 0; j < 8; ++j) {
      mpfr_clear(re_[j]);
      mpfr_clear(im_[j]);
    }
  }
  MomentReference(const MomentReference&) = delete;
  MomentReference& operator=(const MomentReference&) = delete;

  ::testing::AssertionResult enclosed_by(const BernsteinFourierSums& moments) const {
    // Containment is tested on the full-precision reference; the conversion to double serves only
    // the failure message, which reports the first moment that escapes.
    for (int j = 0; j < 8; ++j) {
      if (!ref::contains(moments[j].re, re_[j]) || !ref::contains(moments[j].im, im_[j])) {
        return ::testing::AssertionFailure()
               << "moment " << j << " re " << moments[j].re << " im " << moments[j].im
               << " reference " << mpfr_get_d(re_[j], MPFR_RNDN) << ", "
               << mpfr_get_d(im_[j], MPFR_RNDN);
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  mpfr_t re_[8];
  mpfr_t im_[8];
};

bool radius_within(const Enclosure& e, double tolerance) {
  const MidpointRadius mr = enclosure_midpoint_radius(e);
  // One step up plus a few units of relative slack keeps the rounding of the radius itself from
  // failing an enclosure that just meets the tolerance. A NaN radius compares false and fails.
  return mr.radius <= std::nextafter(tolerance, kBernsteinInf) * (1 + 1e-15);
}

TEST(BernsteinFourierMoments, EdgeCases) {
  const BernsteinFourierResult zero = bernstein_fourier_moments({0.0, -0.0}, 1e-12);
  ASSERT_TRUE(zero.moments.has_value());
  // Zero frequency is answered without a series step, and the bit comparison below also rejects
  // -0.0 in the imaginary part, although the input mixes both signs of zero.
  EXPECT_EQ(zero.term_count, 0u);
  for (const ComplexEnclosure& m : *zero.moments) {
    EXPECT_TRUE(ref::same_bits(m.re, Enclosure{0.125, 0.125}));
    EXPECT_TRUE(ref::same_bits(m.im, Enclosure{0.0, 0.0}));
  }
  const struct {
    Enclosure z;
    double tolerance;
  } refused[] = {{{1.0, 1.0}, 0.0},
                 {{1.0, 1.0}, -1e-9},
                 {{1.0, 1.0}, kBernsteinInf},
                 {{1.0, 1.0}, std::nan("")},
                 {{std::nan(""), 1.0}, 1e-9},
                 {{0.0, kBernsteinInf}, 1e-9},
                 {{-kBernsteinInf, 0.0}, 1e-9}};
  for (const auto& c : refused) {
    const BernsteinFourierResult result = bernstein_fourier_moments(c.z, c.tolerance);
    EXPECT_FALSE(result.moments.has_value()) << c.z << " " << c.tolerance;
    // A count of zero marks an input turned away before the series starts. The run at 300 radians
    // below has no result either, but reports 128 terms because it used up its steps.
    EXPECT_EQ(result.term_count, 0u);
  }
  // Hundreds of radians need more than 127 series steps.
  const BernsteinFourierResult large = bernstein_fourier_moments({300.0, 300.0}, 1e-6);
  EXPECT_FALSE(large.moments.has_value());
  EXPECT_EQ(large.term_count, 128u);
}

TEST(BernsteinFourierMoments, PointFrequenciesEncloseTheClosedForm) {
  std::vector<double> frequencies = {1e-300,     -1e-300, 1e-9, 0.001,  -0.5, 1.0,
                                     2.0 * M_PI, -M_PI,   10.0, -17.25, 25.0, 40.0};
  std::mt19937_64 rng(8);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 5);
  // These magnitudes stay below 2^5 = 32 and reach far below 2^-30, so small and moderate
  // frequencies of both signs are covered.
  for (int i = 0; i < 150; ++i) frequencies.push_back(std::ldexp(unit(rng), exponent(rng)));
  for (double tolerance : {1e-3, 1e-9, 1e-13}) {
    for (double z : frequencies) {
      SCOPED_TRACE(::testing::Message() << "z " << z << " tolerance " << tolerance);
      const BernsteinFourierResult result = bernstein_fourier_moments({z, z}, tolerance);
      // Modest frequencies converge to these tolerances; larger ones and the
      // tightest tolerance may lose to the growth of the middle terms.
      if (std::fabs(z) <= 10.0 && tolerance >= 1e-9) {
        ASSERT_TRUE(result.moments.has_value());
      }
      // The term count is checked before the skip below, so it has to be in range even when the
      // tolerance was not reached.
      EXPECT_GE(result.term_count, 1u);
      EXPECT_LE(result.term_count, 128u);
      if (!result.moments) continue;
      const MomentReference reference(z);
      EXPECT_TRUE(reference.enclosed_by(*result.moments));
      for (const ComplexEnclosure& m : *result.moments) {
        EXPECT_TRUE(radius_within(m.re, tolerance)) << m.re;
        EXPECT_TRUE(radius_within(m.im, tolerance)) << m.im;
      }
    }
  }
}

TEST(BernsteinFourierMoments, FrequencyIntervalsEncloseEveryFrequencyInside) {
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> centre(-12.0, 12.0), fraction(0.0, 1.0);
  std::uniform_int_distribution<int> exponent(-40, -6);
  int present = 0;
  for (int i = 0; i < 80; ++i) {
    const double a = centre(rng);
    // The width is below 2^-6, about 0.016, and b cannot fall below a because the fraction is
    // never negative.
    const double b = a + std::ldexp(fraction(rng), exponent(rng));
    SCOPED_TRACE(::testing::Message() << "[" << a << ", " << b << "]");
    const BernsteinFourierResult result = bernstein_fourier_moments({a, b}, 1e-3);
    // Wide frequency windows may not reach the tolerance: no result, never a
    // wrong one.
    if (!result.moments) continue;
    ++present;
    for (double z : {a, b, a + (b - a) * fraction(rng), a + (b - a) * fraction(rng)}) {
      // Rounding in a + (b - a) * f can land just outside the interval, where the enclosure
      // promises nothing.
      if (z < a || z > b) continue;
      const MomentReference reference(z);
      EXPECT_TRUE(reference.enclosed_by(*result.moments)) << z;
    }
  }
  // Absent results are skipped above, so this floor of half the 80 intervals keeps the test from
  // passing with almost nothing checked.
  EXPECT_GE(present, 40);
  // Straddling zero.
  const BernsteinFourierResult around_zero = bernstein_fourier_moments({-0.01, 0.02}, 1e-2);
  ASSERT_TRUE(around_zero.moments.has_value());
  for (double z : {-0.01, 0.0, 0.005, 0.02}) {
    const MomentReference reference(z);
    EXPECT_TRUE(reference.enclosed_by(*around_zero.moments)) << z;
  }
}

TEST(BernsteinFourierFinish, RefusesTailsThatDoNotShrink) {
  BernsteinFourierSums terms, sums;
  for (std::size_t j = 0; j < 8; ++j) {
    terms[j] = {{0.125, 0.125}, {0.0, 0.0}};
    sums[j] = terms[j];
  }
  // |z| / (k + 1) at or above 1: the series bound does not apply yet.
  EXPECT_FALSE(bernstein_fourier_finish(terms, sums, 4.0, 3, 1.0).has_value());
  EXPECT_FALSE(bernstein_fourier_finish(terms, sums, kBernsteinInf, 3, 1.0).has_value());
  // A tail larger than the tolerance.
  EXPECT_FALSE(bernstein_fourier_finish(terms, sums, 1.0, 3, 1e-3).has_value());
  // With ratio 1 / 4 the tail is about 0.0417, above the 1e-3 refused just before and below the
  // 0.1 given here.
  const auto finished = bernstein_fourier_finish(terms, sums, 1.0, 3, 0.1);
  ASSERT_TRUE(finished.has_value());
  // Widened by at least |T| rho / (1 - rho) = 0.125 * 0.25 / 0.75.
  for (const ComplexEnclosure& m : *finished) {
    EXPECT_LE(m.re.lower, 0.125 - 0.125 / 3.0);
    EXPECT_GE(m.re.upper, 0.125 + 0.125 / 3.0);
  }
}

TEST(BernsteinFourierMoments, AllocatesNothing) {
  veltrane::test::AllocationCounter counter;
  for (int i = 0; i < 20; ++i) (void)bernstein_fourier_moments({0.5 * i, 0.5 * i + 1e-9}, 1e-9);
  EXPECT_TRUE(counter.untouched());
}

}  // namespace
}  // namespace veltrane::interval
