// The engine's fused multiply-add (this system's form) and the software form
// (the Windows one, checked on every system by its own name) against MPFR's
// correctly rounded a b + c: the error term of a product (c = -(a b)), sums
// that cancel most of the product, c far above and far below the product, and
// the values C gives exactly for zeros, infinities and NaN.
#include "core/math/fused_multiply_add.hpp"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "platform/cpu/software_fma.hpp"

namespace veltrane::math {
namespace {

double rounded_fma(double a, double b, double c) {
  mpfr_t x, y, z, r;
  mpfr_inits2(53, x, y, z, r, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(x, a, MPFR_RNDN);
  mpfr_set_d(y, b, MPFR_RNDN);
  mpfr_set_d(z, c, MPFR_RNDN);
  mpfr_fma(r, x, y, z, MPFR_RNDN);
  const double v = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clears(x, y, z, r, static_cast<mpfr_ptr>(nullptr));
  return v;
}

struct Form {
  const char* name;
  double (*fma)(double, double, double) noexcept;
};

constexpr Form kForms[] = {
    {"math::fma", &math::fma},
    {"cpu::software_fma", &cpu::software_fma},
};

TEST(FusedMultiplyAdd, RoundsOnceLikeTheExactSum) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    std::mt19937_64 random(2319);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto spread = [&](int low, int high) {
      const int e = low + static_cast<int>(random() % static_cast<std::uint64_t>(high - low + 1));
      return std::ldexp(unit(random), e);
    };
    int mismatches = 0;
    for (int i = 0; i < 200000; ++i) {
      const double a = spread(-40, 40);
      const double b = spread(-40, 40);
      double c = 0.0;
      switch (i % 4) {
        case 0:
          c = -(a * b);  // the product's error term
          break;
        case 1:
          c = -(a * b) * (1.0 + spread(-50, -20));  // most of the product cancelled
          break;
        case 2:
          c = spread(-120, 120);
          break;
        default:
          c = a * b * spread(-2, 2);
          break;
      }
      const double got = form.fma(a, b, c);
      const double want = rounded_fma(a, b, c);
      if (std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(want)) {
        if (++mismatches <= 5) {
          ADD_FAILURE() << std::hexfloat << "fma(" << a << ", " << b << ", " << c << ") = " << got
                        << ", correctly rounded " << want;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(FusedMultiplyAdd, SpecialValuesFollowC) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const auto fma = form.fma;
    EXPECT_EQ(fma(kInf, 2.0, 1.0), kInf);
    EXPECT_EQ(fma(2.0, 3.0, -kInf), -kInf);
    EXPECT_TRUE(std::isnan(fma(kInf, 0.0, 1.0)));
    EXPECT_TRUE(std::isnan(fma(kNaN, 1.0, 1.0)));
    EXPECT_TRUE(std::isnan(fma(1.0, 1.0, kNaN)));
    EXPECT_EQ(fma(0.0, 5.0, 3.0), 3.0);
    EXPECT_FALSE(std::signbit(fma(0.0, 5.0, -0.0)));
    EXPECT_TRUE(std::signbit(fma(-0.0, 5.0, -0.0)));
    // 1 + 2^-27 squared is 1 + 2^-26 + 2^-54: the last term survives only
    // when the product is not rounded first.
    EXPECT_EQ(fma(1.0 + 0x1p-27, 1.0 + 0x1p-27, -1.0), 0x1p-26 + 0x1p-54);
  }
}

}  // namespace
}  // namespace veltrane::math
