// log10, hypot and atan2 against MPFR's correctly rounded values: the
// largest error in ulps over every binade (and, for the functions of two
// arguments, over ratios of the two from equal to far apart), held at 1 ulp;
// C's rules at zeros, infinities and NaN; and the constants of atan against
// MPFR.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "core/math/math.hpp"
#include "core/math/math_plane_table.hpp"
#include "math_inputs.hpp"

namespace veltrane::math {
namespace {

// Runs log10, hypot and atan2 over generated inputs and has PlaneReference recompute each result
// at 200 bits and return the distance in ulps. The accuracy tests keep the largest distance, and
// for binary64 the input that gave it, print it and only then compare it with the bound, so a
// failure names the worst case. A finite result where the reference is infinite scores 99, far
// over the bound. Special values and the atan constants are compared directly instead.
constexpr double kPlaneInf = std::numeric_limits<double>::infinity();

enum class Two { Hypot, Atan2 };

// Owns four 200-bit MPFR numbers that its methods reuse. The error methods load x_ and y_, leave
// the precise result in r_ and pass control to error_of, which reads r_ and uses d_ as scratch.
// Each call overwrites the last one's state, so one object must not serve two threads at once.
class PlaneReference {
 public:
  PlaneReference() {
    mpfr_init2(x_, 200);
    mpfr_init2(y_, 200);
    mpfr_init2(r_, 200);
    mpfr_init2(d_, 200);
  }
  ~PlaneReference() {
    mpfr_clear(x_);
    mpfr_clear(y_);
    mpfr_clear(r_);
    mpfr_clear(d_);
  }
  // An mpfr_t points to storage of its own, so after a member-wise copy both destructors would
  // release the same storage.
  PlaneReference(const PlaneReference&) = delete;
  PlaneReference& operator=(const PlaneReference&) = delete;

  // Loading a 53-bit double into 200 bits is exact, so the logarithm is the only rounded step
  // before error_of. digits and min_exponent describe the format of the result: 53 and -1022 for
  // double, 24 and -126 for float.
  double log10_error(double x, double ours, int digits, int min_exponent) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    mpfr_log10(r_, x_, MPFR_RNDN);
    return error_of(ours, digits, min_exponent);
  }

  // f(a, b): hypot(a, b) or atan2(a, b).
  double two_error(Two f, double a, double b, double ours, int digits, int min_exponent) {
    // a is the first argument in both functions, so for atan2 x_ holds the ordinate and y_ the
    // abscissa, despite their names.
    mpfr_set_d(x_, a, MPFR_RNDN);
    mpfr_set_d(y_, b, MPFR_RNDN);
    if (f == Two::Hypot) {
      mpfr_hypot(r_, x_, y_, MPFR_RNDN);
    } else {
      mpfr_atan2(r_, x_, y_, MPFR_RNDN);
    }
    return error_of(ours, digits, min_exponent);
  }

  // The nearest double to atan(i/8), and the nearest to what is left.
  void atan_eighth(int i, double& hi, double& lo) {
    mpfr_set_d(x_, i / 8.0, MPFR_RNDN);
    mpfr_atan(r_, x_, MPFR_RNDN);
    hi = mpfr_get_d(r_, MPFR_RNDN);
    // Subtracting hi cancels the leading bits of r_, and the rest is rounded into a second double,
    // so hi + lo carries about twice the precision of hi alone. For i = 0 both are zero.
    mpfr_sub_d(d_, r_, hi, MPFR_RNDN);
    lo = mpfr_get_d(d_, MPFR_RNDN);
  }

 private:
  // Distance from ours to r_ in ulps of the chosen format. NaN, infinities and zero must be
  // settled first, because mpfr_get_exp has a meaning only for a finite non-zero number.
  double error_of(double ours, int digits, int min_exponent) {
    if (mpfr_nan_p(r_)) return std::isnan(ours) ? 0.0 : 99.0;
    const double largest = digits == 53 ? std::numeric_limits<double>::max()
                                        : static_cast<double>(std::numeric_limits<float>::max());
    if (std::isinf(ours)) {
      mpfr_set_d(d_, std::copysign(largest, ours), MPFR_RNDN);
      mpfr_sub(d_, r_, d_, MPFR_RNDN);
      // An infinity is accepted when the reference is at or beyond the largest finite value of the
      // same sign. For ours = +inf, r_ = 2.1e308 leaves a positive difference and scores 0, while
      // r_ = 5 leaves a negative one and scores 99.
      return mpfr_sgn(d_) * (ours > 0 ? 1 : -1) >= 0 ? 0.0 : 99.0;
    }
    if (mpfr_inf_p(r_)) return 99.0;
    if (mpfr_zero_p(r_)) return ours == 0.0 ? 0.0 : 99.0;
    // MPFR keeps significands in [0.5, 1), so its exponent is one above the IEEE one: 1.5 has
    // exponent 1 there, e becomes 0 and a double's ulp is 2^-52. Below the normal range
    // min_exponent takes over and the ulp stays at the subnormal spacing, 2^-1074 for double and
    // 2^-149 for float.
    const long e = mpfr_get_exp(r_) - 1;
    const long ulp_exponent = std::max<long>(e, min_exponent) - (digits - 1);
    mpfr_set_d(d_, ours, MPFR_RNDN);
    mpfr_sub(d_, d_, r_, MPFR_RNDN);
    mpfr_abs(d_, d_, MPFR_RNDN);
    mpfr_mul_2si(d_, d_, -ulp_exponent, MPFR_RNDN);
    // Rounding up keeps the conversion to double from understating the error.
    return mpfr_get_d(d_, MPFR_RNDU);
  }

  mpfr_t x_, y_, r_, d_;
};

TEST(MathPlane, AtanConstantsAreMpfrsNearestPairs) {
  PlaneReference reference;
  for (int i = 0; i <= 8; ++i) {
    double hi = 0.0;
    double lo = 0.0;
    reference.atan_eighth(i, hi, lo);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(detail::kAtanEighths[i][0]),
              std::bit_cast<std::uint64_t>(hi))
        << i;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(detail::kAtanEighths[i][1]),
              std::bit_cast<std::uint64_t>(lo))
        << i;
  }
}

TEST(MathPlane, Log10WithinOneUlpAndExactAtPowersOfTen) {
  PlaneReference reference;
  std::vector<double> inputs = testing::table_log();
  double worst = 0.0;
  double worst_at = 0.0;
  for (double x : inputs) {
    if (std::isnan(x)) continue;
    const double error = reference.log10_error(x, log10(x), 53, -1022);
    if (error > worst) {
      worst = error;
      worst_at = x;
    }
  }
  std::printf("binary64 log10    : %zu inputs, largest error %.4f ulp at %a\n", inputs.size(),
              worst, worst_at);
  EXPECT_LE(worst, 1.0) << std::hexfloat << worst_at;
  double worst32 = 0.0;
  for (float x : testing::table_f32_trig()) {
    if (std::isnan(x)) continue;
    worst32 = std::max(worst32, reference.log10_error(x, log10(x), 24, -126));
  }
  std::printf("binary32 log10    : largest error %.4f ulp\n", worst32);
  EXPECT_LE(worst32, 1.0);
  // 10^n is exact in a double up to 10^22.
  double p = 1.0;
  // 5^22 is about 2.4e15, below 2^53, so every product in the loop is exact and the result must be
  // the integer itself, with no ulp of tolerance.
  for (int n = 0; n <= 22; ++n, p *= 10.0) EXPECT_EQ(log10(p), static_cast<double>(n)) << n;
  EXPECT_EQ(log10(0.0), -kPlaneInf);
  EXPECT_EQ(log10(-0.0), -kPlaneInf);
  EXPECT_EQ(log10(kPlaneInf), kPlaneInf);
  EXPECT_TRUE(std::isnan(log10(-1.0)));
  EXPECT_TRUE(std::isnan(log10(-kPlaneInf)));
  // A NaN with its sign bit and a payload set must come back bit for bit, which isnan alone would
  // not show.
  const double quiet = std::bit_cast<double>(std::uint64_t{0xfff8000000005678});
  EXPECT_EQ(std::bit_cast<std::uint64_t>(log10(quiet)), 0xfff8000000005678u);
}

// Pairs whose ratio runs from equal to 2^-70 apart, in every binade from
// the subnormals to the largest, in all four quadrants, plus random ones.
std::vector<std::pair<double, double>> plane_inputs() {
  std::vector<std::pair<double, double>> out;
  std::mt19937_64 random(0x71a);
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  const int ratio_exponents[] = {0, 0, 1, -1, 2, -3, 5, -8, 13, -20, 26, -29, 30, 31, -40, 70};
  // Steps of seven take e from -1074 to 1019; 300 exponents, 16 ratios and four sign pairs make
  // 19,200 inputs.
  for (int e = -1074; e <= 1023; e += 7) {
    for (int r : ratio_exponents) {
      const double a = std::ldexp(unit(random), e);
      // The clamp keeps b finite and non-zero: e = 1019 with r = 70 becomes 1023, and at -1074
      // ldexp rounds to one or two times the smallest subnormal.
      const double b = std::ldexp(unit(random), std::clamp(e + r, -1074, 1023));
      for (double sa : {1.0, -1.0}) {
        for (double sb : {1.0, -1.0}) out.emplace_back(sa * a, sb * b);
      }
    }
  }
  for (int i = 0; i < 200000; ++i) {
    // -i % 40 lies between -39 and 0, so i = 41 adds 2^-1. That puts a in (-1, 2) and b in [-4,
    // 4).
    out.emplace_back(unit(random) * 2.0 - 3.0 + std::ldexp(1.0, -i % 40),
                     (unit(random) - 1.5) * 8.0);
  }
  // Near the tangents of the eighths and of 1.
  for (int i = 1; i <= 8; ++i) {
    double y = i / 8.0;
    for (int k = 0; k < 40; ++k) {
      y = std::nextafter(y, 2.0);
      out.emplace_back(y, 1.0);
      out.emplace_back(1.0, y);
      out.emplace_back(-y, -1.0);
    }
  }
  return out;
}

TEST(MathPlane, HypotAndAtan2WithinOneUlp) {
  PlaneReference reference;
  const auto inputs = plane_inputs();
  for (Two f : {Two::Hypot, Two::Atan2}) {
    const char* name = f == Two::Hypot ? "hypot" : "atan2";
    double worst = 0.0;
    std::pair<double, double> worst_at{0.0, 0.0};
    for (const auto& [a, b] : inputs) {
      const double ours = f == Two::Hypot ? hypot(a, b) : atan2(a, b);
      const double error = reference.two_error(f, a, b, ours, 53, -1022);
      if (error > worst) {
        worst = error;
        worst_at = {a, b};
      }
    }
    std::printf("binary64 %-9s: %zu inputs, largest error %.4f ulp at %a, %a\n", name,
                inputs.size(), worst, worst_at.first, worst_at.second);
    EXPECT_LE(worst, 1.0) << name << std::hexfloat << " at " << worst_at.first << ", "
                          << worst_at.second;
    double worst32 = 0.0;
    // A stride of 3 shares no factor with the four sign pairs, so the thinner set still meets
    // every quadrant: indices 0, 3, 6, 9 take sign pairs 0, 3, 2, 1. The reference gets the
    // narrowed a and b, so narrowing does not count as error.
    for (std::size_t i = 0; i < inputs.size(); i += 3) {
      const auto a = static_cast<float>(inputs[i].first);
      const auto b = static_cast<float>(inputs[i].second);
      const float ours = f == Two::Hypot ? hypot(a, b) : atan2(a, b);
      worst32 = std::max(worst32, reference.two_error(f, a, b, ours, 24, -126));
    }
    std::printf("binary32 %-9s: largest error %.4f ulp\n", name, worst32);
    EXPECT_LE(worst32, 1.0) << name;
  }
}

TEST(MathPlane, SpecialValuesFollowC) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double pi = 0x1.921fb54442d18p+1;
  const double half_pi = 0x1.921fb54442d18p+0;
  const double quarter_pi = 0x1.921fb54442d18p-1;
  const double three_quarter_pi = 0x1.2d97c7f3321d2p+1;
  struct Case {
    double a;
    double b;
    double expected;
  };
  // Results are compared as bits because == would take -0.0 for 0.0. In the last two rows the
  // quotient 1e-620 is too small even for a subnormal and gives +0, while the arctangent of
  // 2^-1074 rounds to the number itself.
  const Case atan2_cases[] = {
      {0.0, 0.0, 0.0},
      {-0.0, 0.0, -0.0},
      {0.0, -0.0, pi},
      {-0.0, -0.0, -pi},
      {0.0, -3.0, pi},
      {-0.0, -3.0, -pi},
      {0.0, 3.0, 0.0},
      {-0.0, 3.0, -0.0},
      {2.0, 0.0, half_pi},
      {-2.0, -0.0, -half_pi},
      {5.0, -kPlaneInf, pi},
      {-5.0, -kPlaneInf, -pi},
      {5.0, kPlaneInf, 0.0},
      {-5.0, kPlaneInf, -0.0},
      {kPlaneInf, 7.0, half_pi},
      {-kPlaneInf, -7.0, -half_pi},
      {kPlaneInf, kPlaneInf, quarter_pi},
      {-kPlaneInf, kPlaneInf, -quarter_pi},
      {kPlaneInf, -kPlaneInf, three_quarter_pi},
      {-kPlaneInf, -kPlaneInf, -three_quarter_pi},
      {1.0, 1.0, quarter_pi},
      {1.0, -1.0, three_quarter_pi},
      {1e-320, 1e300, 0.0},
      {0x1p-1074, 1.0, 0x1p-1074},
  };
  for (const Case& c : atan2_cases) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(atan2(c.a, c.b)),
              std::bit_cast<std::uint64_t>(c.expected))
        << "atan2(" << c.a << ", " << c.b << ") = " << atan2(c.a, c.b);
  }
  // 1e308 squared overflows although the hypotenuse is finite, so plain squaring would fail that
  // row; 1.5e308 twice gives about 2.1e308, which really is past the largest double. An infinity
  // wins over a NaN.
  const Case hypot_cases[] = {
      {0.0, -0.0, 0.0},
      {3.0, 4.0, 5.0},
      {-3.0, 4.0, 5.0},
      {kPlaneInf, nan, kPlaneInf},
      {nan, -kPlaneInf, kPlaneInf},
      {1.5e308, 1.5e308, kPlaneInf},
      {0x1p-1074, 0.0, 0x1p-1074},
      {1e308, 1e308, 1.4142135623730951e308},
      {5.0, 1e-300, 5.0},
  };
  for (const Case& c : hypot_cases) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(hypot(c.a, c.b)),
              std::bit_cast<std::uint64_t>(c.expected))
        << "hypot(" << c.a << ", " << c.b << ") = " << hypot(c.a, c.b);
  }
  EXPECT_TRUE(std::isnan(hypot(nan, 1.0)));
  EXPECT_TRUE(std::isnan(atan2(nan, 1.0)));
  EXPECT_TRUE(std::isnan(atan2(1.0, nan)));
}

}  // namespace
}  // namespace veltrane::math
