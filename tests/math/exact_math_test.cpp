// The correctly rounded functions against MPFR: the inputs the engine's
// tables evaluate (transform twiddles, wavetable harmonics, equal-tempered
// keys, partial levels), random inputs over each function's range near and
// far from its hard places (tiny arguments, arguments near 1 or near a
// multiple of pi/2, results near the ends of the range), and the special
// values C gives exactly.
#include "core/math/exact_math.hpp"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::math {
namespace {

using Mpfr1 = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

// MPFR's exponent range set to T's, subnormals included, for the scope;
// `round` gives a result computed with `ternary` in T's format.
template <class T>
class TypeRange {
 public:
  static constexpr int kBits = std::numeric_limits<T>::digits;

  // The exponent range is state of the MPFR library, not of one number, so the old limits are
  // saved before they are replaced and the destructor puts them back.
  TypeRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    // MPFR scales significands to [1/2, 1), as min_exponent does too, so the least positive value
    // is 2^(emin - 1). For double, -1021 - 53 + 1 = -1073 gives 2^-1074, the smallest subnormal;
    // for float, -125 - 24 + 1 = -148 gives 2^-149.
    mpfr_set_emin(std::numeric_limits<T>::min_exponent - kBits + 1);
    mpfr_set_emax(std::numeric_limits<T>::max_exponent);
  }
  ~TypeRange() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  TypeRange(const TypeRange&) = delete;
  TypeRange& operator=(const TypeRange&) = delete;

  static T round(mpfr_ptr r, int ternary) {
    // `r` is already rounded to kBits. If it is subnormal in T it must lose more bits, and the
    // ternary value, which tells on which side of `r` the exact result lies, keeps that second
    // step from rounding twice. The limits set by the constructor must still be in force, since
    // MPFR finds the subnormals from emin.
    mpfr_subnormalize(r, ternary, MPFR_RNDN);
    // `r` now holds a value of T, so neither the conversion to double nor the cast rounds again.
    return static_cast<T>(mpfr_get_d(r, MPFR_RNDN));
  }

 private:
  mpfr_exp_t emin_;
  mpfr_exp_t emax_;
};

// The correctly rounded value of f(x) in T's format, subnormals included.
template <class T>
T rounded(Mpfr1 f, T x) {
  // Declared first so that the limits hold through both f and round and are restored last. A
  // result too large for T thus becomes infinity inside MPFR.
  const TypeRange<T> range;
  mpfr_t a, r;
  // With `r` at exactly kBits, f rounds once into T's precision. The variable argument list ends
  // at a null mpfr_ptr, hence the cast.
  mpfr_inits2(TypeRange<T>::kBits, a, r, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(a, static_cast<double>(x), MPFR_RNDN);
  const T v = TypeRange<T>::round(r, f(r, a, MPFR_RNDN));
  mpfr_clears(a, r, static_cast<mpfr_ptr>(nullptr));
  return v;
}

// The correctly rounded x^y, by the same steps as `rounded`; mpfr_pow takes two operands and so
// does not fit Mpfr1.
template <class T>
T rounded_pow(T x, T y) {
  const TypeRange<T> range;
  mpfr_t a, b, r;
  mpfr_inits2(TypeRange<T>::kBits, a, b, r, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(a, static_cast<double>(x), MPFR_RNDN);
  mpfr_set_d(b, static_cast<double>(y), MPFR_RNDN);
  const T v = TypeRange<T>::round(r, mpfr_pow(r, a, b, MPFR_RNDN));
  mpfr_clears(a, b, r, static_cast<mpfr_ptr>(nullptr));
  return v;
}

// Bits are compared because == would take -0 for 0, and the sign of a zero is part of what the
// tests check. NaNs match whatever their sign and payload.
template <class T>
bool same_bits(T a, T b) {
  if (a != a && b != b) return true;  // any NaN
  if constexpr (sizeof(T) == 8) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  } else {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
  }
}

// Counts the mismatches of one function over its inputs and shows the first few.
class Tally {
 public:
  explicit Tally(std::string name) : name_(std::move(name)) {}
  Tally(const Tally&) = delete;
  Tally& operator=(const Tally&) = delete;
  template <class T>
  void check(T x, T got, T want) {
    if (same_bits(got, want)) return;
    ++mismatches_;
    // Every mismatch is counted, but only the first five are kept as text, so a broken function
    // does not flood the log.
    if (shown_.size() < 5) {
      char text[160];
      std::snprintf(text, sizeof text, "%s(%a) = %a, correctly rounded %a", name_.c_str(),
                    static_cast<double>(x), static_cast<double>(got), static_cast<double>(want));
      shown_.emplace_back(text);
    }
  }
  // The expectation runs when a tally leaves its scope, so its results appear only then. Copying
  // is deleted above because a copy would report the same mismatches again.
  ~Tally() {
    std::string all;
    for (const std::string& s : shown_) all += s + "\n";
    EXPECT_EQ(mismatches_, 0) << all;
  }

 private:
  std::string name_;
  int mismatches_ = 0;
  std::vector<std::string> shown_;
};

TEST(ExactMath, TheTablesInputsRoundCorrectly) {
  {
    Tally sin{"sin"}, cos{"cos"}, sinf{"sinf"}, cosf{"cosf"};
    for (int m = 1; m <= 14; ++m) {
      const std::uint64_t n = std::uint64_t{1} << m;
      for (std::uint64_t i = 0; i < n / 2; ++i) {
        // The product rounds, but the division by a power of two is exact. The angles cover [0,
        // pi): n = 8 and i = 1 give about 0.7854, which is pi/4.
        const double d = (static_cast<double>(i) * 6.283185307179586) / static_cast<double>(n);
        sin.check(d, exact::sin(d), rounded(mpfr_sin, d));
        cos.check(d, exact::cos(d), rounded(mpfr_cos, d));
        const float f = (static_cast<float>(i) * 6.2831855f) / static_cast<float>(n);
        sinf.check(f, exact::sin(f), rounded(mpfr_sin, f));
        cosf.check(f, exact::cos(f), rounded(mpfr_cos, f));
      }
    }
    // Wavetable harmonics k x of a 2048-point frame.
    for (int i = 0; i < 2048; i += 3) {
      const double x = static_cast<double>(i) * (2.0 * 3.141592653589793) / 2048.0;
      for (int k = 1; k <= 32; ++k) {
        const double a = static_cast<double>(k) * x;
        sin.check(a, exact::sin(a), rounded(mpfr_sin, a));
      }
    }
  }
  Tally exp2{"exp2"}, powf{"powf"}, log2{"log2"};
  for (int s = -69; s <= 58; ++s) {
    const double x = s / 12.0;
    exp2.check(x, exact::exp2(x), rounded(mpfr_exp2, x));
  }
  for (int e = 1; e <= 32; ++e) {
    const auto x = static_cast<float>(e);
    powf.check(x, exact::pow(x, 1.4f), rounded_pow(x, 1.4f));
  }
  // Just-intonation ratios.
  for (int p = 1; p <= 64; ++p) {
    for (int q = 1; q <= 64; ++q) {
      const double x = static_cast<double>(p) / static_cast<double>(q);
      log2.check(x, exact::log2(x), rounded(mpfr_log2, x));
    }
  }
}

TEST(ExactMath, RandomInputsRoundCorrectly) {
  // The fixed seed makes a failure repeat from run to run with the same standard library.
  std::mt19937_64 random(156);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // A value of random sign and significand with an exponent in [low, high].
  auto spread = [&](int low, int high) {
    // Adding 1 makes both ends reachable: spread(-60, 0) picks among 61 exponents. `unit` lies in
    // [-1, 1), so the magnitude is at most 2^e.
    const int e = low + static_cast<int>(random() % static_cast<std::uint64_t>(high - low + 1));
    return std::ldexp(unit(random), e);
  };
  Tally sin{"sin"}, cos{"cos"}, exp{"exp"}, exp2{"exp2"}, expm1{"expm1"}, log{"log"}, log2{"log2"},
      log1p{"log1p"}, pow{"pow"}, sinf{"sinf"}, cosf{"cosf"}, powf{"powf"};
  for (int i = 0; i < 20000; ++i) {
    const double small = spread(-60, 0);
    // Odd rounds land within rounding error of a multiple of pi/2, up to about 157080, where sin
    // or cos nearly vanishes and subtracting the multiple cancels most of the leading bits.
    const double angle =
        i % 2 == 0 ? spread(-30, 19) : std::round(unit(random) * 1e5) * 1.5707963267948966;
    sin.check(angle, exact::sin(angle), rounded(mpfr_sin, angle));
    cos.check(angle, exact::cos(angle), rounded(mpfr_cos, angle));
    // Above about 709.78 exp overflows, and below about -708.4 its result is subnormal, so a span
    // of 745 each way reaches both ends.
    const double e = i % 3 == 0 ? small : unit(random) * 745.0;
    exp.check(e, exact::exp(e), rounded(mpfr_exp, e));
    expm1.check(e, exact::expm1(e), rounded(mpfr_expm1, e));
    const double e2 = i % 3 == 0 ? small : unit(random) * 1074.0;
    exp2.check(e2, exact::exp2(e2), rounded(mpfr_exp2, e2));
    // 1 + small is exactly 1 once |small| is below 2^-54. The other branch also reaches subnormal
    // arguments, and the absolute value keeps it in the domain of log.
    const double positive = i % 3 == 0 ? 1.0 + small : std::fabs(spread(-1070, 1020));
    log.check(positive, exact::log(positive), rounded(mpfr_log, positive));
    log2.check(positive, exact::log2(positive), rounded(mpfr_log2, positive));
    const double above = i % 3 == 0   ? small
                         : i % 3 == 1 ? std::fabs(spread(-4, 1000))
                                      : -std::fabs(unit(random));
    log1p.check(above, exact::log1p(above), rounded(mpfr_log1p, above));
    const double base = std::fabs(spread(-20, 20));
    const double power = unit(random) * 30.0;
    pow.check(base, exact::pow(base, power), rounded_pow(base, power));
    const auto f = static_cast<float>(spread(-20, 12));
    sinf.check(f, exact::sin(f), rounded(mpfr_sin, f));
    cosf.check(f, exact::cos(f), rounded(mpfr_cos, f));
    // 2^20 to the 30th is 2^600, well inside double but far beyond float's limit of 2^128, so the
    // same pair rounded to float also tests overflow and underflow.
    const auto fb = static_cast<float>(base);
    const auto fp = static_cast<float>(power);
    powf.check(fb, exact::pow(fb, fp), rounded_pow(fb, fp));
  }
}

TEST(ExactMath, SpecialValuesFollowC) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    double got;
    double want;
  };
  const Case cases[] = {
      {"sin(-0)", exact::sin(-0.0), -0.0},
      {"sin(inf)", exact::sin(kInf), kNaN},
      {"cos(0)", exact::cos(0.0), 1.0},
      {"exp(-inf)", exact::exp(-kInf), 0.0},
      {"exp(inf)", exact::exp(kInf), kInf},
      {"exp(710)", exact::exp(710.0), kInf},
      {"exp(-746)", exact::exp(-746.0), 0.0},
      {"exp(0)", exact::exp(0.0), 1.0},
      {"exp2(10)", exact::exp2(10.0), 1024.0},
      {"exp2(-1074)", exact::exp2(-1074.0), 0x1p-1074},
      {"exp2(1024)", exact::exp2(1024.0), kInf},
      {"expm1(-0)", exact::expm1(-0.0), -0.0},
      {"expm1(-inf)", exact::expm1(-kInf), -1.0},
      {"log(1)", exact::log(1.0), 0.0},
      {"log(0)", exact::log(0.0), -kInf},
      {"log(-1)", exact::log(-1.0), kNaN},
      {"log(inf)", exact::log(kInf), kInf},
      {"log2(0.125)", exact::log2(0.125), -3.0},
      {"log2(2^-1074)", exact::log2(0x1p-1074), -1074.0},
      {"log1p(-0)", exact::log1p(-0.0), -0.0},
      {"log1p(-1)", exact::log1p(-1.0), -kInf},
      {"log1p(-2)", exact::log1p(-2.0), kNaN},
      {"pow(x, 0)", exact::pow(kNaN, 0.0), 1.0},
      {"pow(1, y)", exact::pow(1.0, kNaN), 1.0},
      {"pow(2, 10)", exact::pow(2.0, 10.0), 1024.0},
      {"pow(-2, 3)", exact::pow(-2.0, 3.0), -8.0},
      {"pow(-2, 2)", exact::pow(-2.0, 2.0), 4.0},
      {"pow(-2, 0.5)", exact::pow(-2.0, 0.5), kNaN},
      {"pow(0, -1)", exact::pow(0.0, -1.0), kInf},
      {"pow(0, 2)", exact::pow(0.0, 2.0), 0.0},
      {"pow(10, 400)", exact::pow(10.0, 400.0), kInf},
      {"pow(10, -400)", exact::pow(10.0, -400.0), 0.0},
  };
  // A NaN in `want` accepts any NaN, while a zero must match in sign.
  for (const Case& c : cases) EXPECT_TRUE(same_bits(c.got, c.want)) << c.what << " = " << c.got;
  EXPECT_TRUE(same_bits(exact::pow(-2.0f, 3.0f), -8.0f));
  EXPECT_TRUE(same_bits(exact::pow(4.0f, 0.5f), 2.0f));
  EXPECT_TRUE(same_bits(exact::sin(-0.0f), -0.0f));
  EXPECT_TRUE(same_bits(exact::cos(0.0f), 1.0f));
}

}  // namespace
}  // namespace veltrane::math
