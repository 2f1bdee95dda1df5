// exp, expm1 and tanh against MPFR's correctly rounded values: the largest
// error in ulps over every binade of the range that matters, subnormals,
// the specials and each function's thresholds, printed per function and
// held at 1 ulp.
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
#include <string>
#include <vector>

#include "core/math/math.hpp"
#include "core/math/math_exp_table.hpp"
#include "math_inputs.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::math {
namespace {

enum class Which { Exp, Expm1, Tanh, Sin, Cos, SinTurns, CosTurns, Tan, Log, Log2, Log1p, Exp2 };

// The tests that loop over every function use this list, so a new enumerator must be added here as
// well as to the switches. error_ulps has no default case: without one for the new function it
// would measure against whatever y_ last held.
constexpr Which kAll[] = {Which::Exp, Which::Expm1,    Which::Tanh,     Which::Sin,
                          Which::Cos, Which::SinTurns, Which::CosTurns, Which::Tan,
                          Which::Log, Which::Log2,     Which::Log1p,    Which::Exp2};

const char* name_of(Which f) {
  switch (f) {
    case Which::Exp:
      return "exp";
    case Which::Expm1:
      return "expm1";
    case Which::Tanh:
      return "tanh";
    case Which::Sin:
      return "sin";
    case Which::Cos:
      return "cos";
    case Which::SinTurns:
      return "sin_turns";
    case Which::CosTurns:
      return "cos_turns";
    case Which::Tan:
      return "tan";
    case Which::Log:
      return "log";
    case Which::Log2:
      return "log2";
    case Which::Log1p:
      return "log1p";
    case Which::Exp2:
      return "exp2";
  }
  return "?";
}

// MPFR at 160 bits, far beyond what any input here needs (its sin and cos
// reduce by pi/2 at whatever precision the argument takes).
class Reference {
 public:
  // The three numbers are allocated once and overwritten by every call, so a Reference carries
  // state between its steps and one object must not serve two threads at once.
  Reference() {
    mpfr_init2(x_, 160);
    mpfr_init2(y_, 160);
    mpfr_init2(d_, 160);
  }
  ~Reference() {
    mpfr_clear(x_);
    mpfr_clear(y_);
    mpfr_clear(d_);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  // |ours - f(x)| in ulps of the format (53 or 24 bits, least exponent
  // -1022 or -126) at f(x); 0 when both are the same infinity.
  double error_ulps(Which f, double x, double ours, int digits, int min_exponent) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    switch (f) {
      case Which::Exp:
        mpfr_exp(y_, x_, MPFR_RNDN);
        break;
      case Which::Expm1:
        mpfr_expm1(y_, x_, MPFR_RNDN);
        break;
      case Which::Tanh:
        mpfr_tanh(y_, x_, MPFR_RNDN);
        break;
      case Which::Sin:
        mpfr_sin(y_, x_, MPFR_RNDN);
        break;
      case Which::Cos:
        mpfr_cos(y_, x_, MPFR_RNDN);
        break;
      case Which::SinTurns:
        // mpfr_sinu measures the angle in parts of a turn, u parts to the turn; with u = 1, x
        // counts whole turns, and x = 0.25 gives a sine of 1.
        mpfr_sinu(y_, x_, 1, MPFR_RNDN);
        break;
      case Which::CosTurns:
        mpfr_cosu(y_, x_, 1, MPFR_RNDN);
        break;
      case Which::Tan:
        mpfr_tan(y_, x_, MPFR_RNDN);
        break;
      case Which::Log:
        mpfr_log(y_, x_, MPFR_RNDN);
        break;
      case Which::Log2:
        mpfr_log2(y_, x_, MPFR_RNDN);
        break;
      case Which::Log1p:
        mpfr_log1p(y_, x_, MPFR_RNDN);
        break;
      case Which::Exp2:
        mpfr_exp2(y_, x_, MPFR_RNDN);
        break;
    }
    return error_of(ours, digits, min_exponent);
  }

  // The same for x^y.
  double pow_error_ulps(double x, double y, double ours, int digits, int min_exponent) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    // d_ holds the exponent only until mpfr_pow is done; error_of then uses it as scratch.
    mpfr_set_d(d_, y, MPFR_RNDN);
    mpfr_pow(y_, x_, d_, MPFR_RNDN);
    return error_of(ours, digits, min_exponent);
  }

 private:
  // |ours - y_| in ulps of the format.
  double error_of(double ours, int digits, int min_exponent) {
    // 99 stands for a plainly wrong answer: far above the tests' limit of 1 ulp, yet finite, so it
    // prints and compares like an ordinary error.
    if (mpfr_nan_p(y_)) return std::isnan(ours) ? 0.0 : 99.0;
    const double largest = digits == 53 ? std::numeric_limits<double>::max()
                                        : static_cast<double>(std::numeric_limits<float>::max());
    if (std::isinf(ours)) {
      // Correct when the exact value is beyond the largest finite value
      // by at least one ulp's worth, else counted as that far.
      mpfr_set_d(d_, std::copysign(largest, ours), MPFR_RNDN);
      mpfr_sub(d_, y_, d_, MPFR_RNDN);
      // The factor turns both infinities into one test. For +inf the exact value must be at or
      // above the largest finite value; for -inf, at or below its negative. An infinity of the
      // wrong sign fails: ours = -inf with y_ = 5 leaves 5 + largest, which times -1 is below 0.
      if (mpfr_sgn(d_) * (ours > 0 ? 1 : -1) >= 0) return 0.0;
      return 99.0;
    }
    if (mpfr_inf_p(y_)) return 99.0;
    // Zero has no binade to take an ulp from, and mpfr_get_exp is meaningful only for nonzero
    // finite numbers, so a NaN, infinite or zero y_ must be dealt with before it.
    if (mpfr_zero_p(y_)) return ours == 0.0 ? 0.0 : 99.0;
    const long e = mpfr_get_exp(y_) - 1;  // |y| in [2^e, 2^(e+1))
    // Below the normal range the spacing stops shrinking, hence the max. In binary64, y_ = 1.5 has
    // e = 0 and an ulp of 2^-52; for y_ near 2^-1060, e is raised to -1022 and the ulp is 2^-1074,
    // the subnormal step.
    const long ulp_exponent = std::max<long>(e, min_exponent) - (digits - 1);
    mpfr_set_d(d_, ours, MPFR_RNDN);
    mpfr_sub(d_, d_, y_, MPFR_RNDN);
    mpfr_abs(d_, d_, MPFR_RNDN);
    // Multiplying by 2^-ulp_exponent turns the difference into ulps, and rounding up on the way
    // out keeps the conversion from understating it. A correctly rounded finite result comes to at
    // most 0.5.
    mpfr_mul_2si(d_, d_, -ulp_exponent, MPFR_RNDN);
    return mpfr_get_d(d_, MPFR_RNDU);
  }

  mpfr_t x_, y_, d_;
};

// Unqualified names find the functions of this namespace ahead of the C library's, and the double
// argument selects the binary64 overloads.
double ours_f64(Which f, double x) {
  switch (f) {
    case Which::Exp:
      return exp(x);
    case Which::Expm1:
      return expm1(x);
    case Which::Tanh:
      return tanh(x);
    case Which::Sin:
      return sin(x);
    case Which::Cos:
      return cos(x);
    case Which::SinTurns:
      return sin_turns(x);
    case Which::CosTurns:
      return cos_turns(x);
    case Which::Tan:
      return tan(x);
    case Which::Log:
      return log(x);
    case Which::Log2:
      return log2(x);
    case Which::Log1p:
      return log1p(x);
    case Which::Exp2:
      return exp2(x);
  }
  return 0.0;
}

float ours_f32(Which f, float x) {
  switch (f) {
    case Which::Exp:
      return exp(x);
    case Which::Expm1:
      return expm1(x);
    case Which::Tanh:
      return tanh(x);
    case Which::Sin:
      return sin(x);
    case Which::Cos:
      return cos(x);
    case Which::SinTurns:
      return sin_turns(x);
    case Which::CosTurns:
      return cos_turns(x);
    case Which::Tan:
      return tan(x);
    case Which::Log:
      return log(x);
    case Which::Log2:
      return log2(x);
    case Which::Log1p:
      return log1p(x);
    case Which::Exp2:
      return exp2(x);
  }
  return 0.0f;
}

// The double nearest k pi/2.
double nearest_half_pi_multiple(double k) {
  mpfr_t v;
  mpfr_init2(v, 256);
  mpfr_const_pi(v, MPFR_RNDN);
  // At 256 bits the product's own error is negligible, so k pi/2 is in effect rounded once, by
  // mpfr_get_d. Multiplying doubles would round pi first and miss the nearest value for many k.
  mpfr_mul_d(v, v, k * 0.5, MPFR_RNDN);
  const double out = mpfr_get_d(v, MPFR_RNDN);
  mpfr_clear(v);
  return out;
}

std::vector<double> inputs_f64(Which f) {
  switch (f) {
    case Which::Sin:
    case Which::Cos:
    case Which::Tan:
      return testing::table_radians(nearest_half_pi_multiple);
    case Which::Log:
    case Which::Log2:
    case Which::Log1p:
      return testing::table_log();
    case Which::SinTurns:
    case Which::CosTurns:
      return testing::table_turns();
    default:
      return testing::table_f64();
  }
}

std::vector<float> inputs_f32(Which f) {
  if (f == Which::Exp || f == Which::Expm1 || f == Which::Tanh || f == Which::Exp2) {
    return testing::table_f32();
  }
  return testing::table_f32_trig();
}

TEST(MathAccuracy, Binary64WithinOneUlpOfTheCorrectlyRoundedValue) {
  Reference reference;
  for (Which f : kAll) {
    const auto inputs = inputs_f64(f);
    double worst = 0.0;
    double worst_at = 0.0;
    for (double x : inputs) {
      // NaN has no distance in ulps; SpecialValues checks how it comes back. The printed count
      // still includes it.
      if (std::isnan(x)) continue;
      const double error = reference.error_ulps(f, x, ours_f64(f, x), 53, -1022);
      if (error > worst) {
        worst = error;
        worst_at = x;
      }
    }
    std::printf("binary64 %-9s: %zu inputs, largest error %.4f ulp at %a\n", name_of(f),
                inputs.size(), worst, worst_at);
    ::testing::Test::RecordProperty(std::string("f64_") + name_of(f) + "_ulp",
                                    std::to_string(worst));
    // The limit is measured from the 160-bit value, not from the nearest double, so the final
    // rounding alone may use up to 0.5 of it and the rest is left for the method's own error.
    EXPECT_LE(worst, 1.0) << name_of(f) << " at " << worst_at << " (" << std::hexfloat << worst_at
                          << ")";
  }
}

TEST(MathAccuracy, Binary32WithinOneUlpOfTheCorrectlyRoundedValue) {
  Reference reference;
  for (Which f : kAll) {
    const auto inputs = inputs_f32(f);
    double worst = 0.0;
    float worst_at = 0.0f;
    for (float x : inputs) {
      // 24 digits and least exponent -126 make the ulp that of binary32. Counted in binary64 ulps,
      // even a correctly rounded float could be off by 2^28.
      const double error = reference.error_ulps(f, x, ours_f32(f, x), 24, -126);
      if (error > worst) {
        worst = error;
        worst_at = x;
      }
    }
    std::printf("binary32 %-9s: %zu inputs, largest error %.4f ulp at %a\n", name_of(f),
                inputs.size(), worst, static_cast<double>(worst_at));
    EXPECT_LE(worst, 1.0) << name_of(f) << " at " << worst_at;
  }
}

// Dense random inputs over the ranges where each form changes method or
// the audio path calls it most: tanh across its series edge (1/32), its two
// ways of finishing 1 - u (9) and its saturation (19.07); exp through the
// range of exact scalings and into the overflow and subnormal edges.
TEST(MathAccuracy, Binary64WithinOneUlpDenselyOverTheWorkingRanges) {
  struct Range {
    Which f;
    double lo;
    double hi;
  };
  // The ends beyond the finite results are measured too. exp(-746) is about 2^-1076.25, so a
  // returned 0 is off by 0.21 of the subnormal step 2^-1074 and passes; past about 709.7827 the
  // exact value exceeds the largest double and infinity counts as no error.
  const Range ranges[] = {
      {Which::Tanh, 0.0, 0.0625},   {Which::Tanh, 0.0625, 2.0},  {Which::Tanh, 2.0, 8.5},
      {Which::Tanh, 8.5, 9.5},      {Which::Tanh, 9.5, 20.0},    {Which::Tanh, -20.0, 0.0},
      {Which::Exp, -1.0, 1.0},      {Which::Exp, -708.0, 708.0}, {Which::Exp, 707.0, 709.8},
      {Which::Exp, -746.0, -707.0},
  };
  constexpr int kPerRange = 40000;
  Reference reference;
  // One generator runs through the ranges in order, so inserting a range or changing kPerRange
  // shifts the inputs of those after it.
  std::mt19937_64 random(0xd3e5e);
  for (const Range& range : ranges) {
    std::uniform_real_distribution<double> value(range.lo, range.hi);
    double worst = 0.0;
    double worst_at = 0.0;
    for (int i = 0; i < kPerRange; ++i) {
      const double x = value(random);
      const double error = reference.error_ulps(range.f, x, ours_f64(range.f, x), 53, -1022);
      if (error > worst) {
        worst = error;
        worst_at = x;
      }
    }
    std::printf("binary64 %-9s on [%g, %g]: largest error %.4f ulp at %a\n", name_of(range.f),
                range.lo, range.hi, worst, worst_at);
    EXPECT_LE(worst, 1.0) << name_of(range.f) << " at " << std::hexfloat << worst_at;
  }
}

// x^y over bases in every binade and near 1, and exponents from small
// integers and halves to those that take the result to its overflow and
// underflow edges.
TEST(MathAccuracy, PowWithinOneUlpOfTheCorrectlyRoundedValue) {
  Reference reference;
  std::vector<double> bases = testing::binade_inputs(-1074, 1023, 2);
  // Sixteen steps each way from each centre give 128 bases; the centre itself is not added here.
  // Around 1, log x is tiny and y can be huge, so a small relative error in the logarithm shows
  // directly in the result.
  for (double c : {1.0, 10.0, 2.0, 0.5}) {
    double up = c;
    double down = c;
    for (int i = 0; i < 16; ++i) {
      up = std::nextafter(up, 20.0);
      down = std::nextafter(down, 0.0);
      bases.push_back(up);
      bases.push_back(down);
    }
  }
  std::vector<double> exponents = {0.5,  -0.5,      1.0,  -1.0,       2.0,   3.0,
                                   -3.0, 1.0 / 3.0, 0.05, 7.5,        1e-10, -1e-300,
                                   12.0, 0.1,       -0.1, 1.0 / 12.0, 99.0,  2.5e-5};
  std::mt19937_64 random(0x90e);
  for (int i = 0; i < 48; ++i) {
    exponents.push_back(std::uniform_real_distribution<double>(-8.0, 8.0)(random));
  }
  double worst = 0.0;
  double worst_x = 0.0;
  double worst_y = 0.0;
  std::size_t count = 0;
  const auto check_value = [&](double x, double y, double ours) {
    const double error = reference.pow_error_ulps(x, y, ours, 53, -1022);
    ++count;
    if (error > worst) {
      worst = error;
      worst_x = x;
      worst_y = y;
    }
  };
  const auto check = [&](double x, double y) { check_value(x, y, pow(x, y)); };
  // The block forms of every level the processor has over the same
  // exponents: whole groups inside the gains' range, and groups that reach
  // the edges beyond it.
  std::vector<MathIsa> isas{MathIsa::Sse2};
  // Only levels the processor reports are run, as others would stop the test on an illegal
  // instruction. The comparison is by order, so a processor at Avx512f runs the Avx2 form as well.
  if (cpu::detected_vector_level() >= cpu::VectorLevel::Avx2) isas.push_back(MathIsa::Avx2);
  if (cpu::detected_vector_level() >= cpu::VectorLevel::Avx512f) isas.push_back(MathIsa::Avx512);
  std::vector<double> block_y;
  std::vector<double> block_out;
  for (double x : bases) {
    for (double y : exponents) check(x, y);
    block_y = exponents;
    // Exponents that bring |x|^y near the overflow, the subnormals and the
    // underflow, where y log x is largest, and to both sides of 708.
    const double l = std::log(std::fabs(x));
    // log|x| is 0 when |x| is 1, where no exponent leads to an overflow and the division below
    // would give no usable y.
    if (l != 0.0) {
      for (double target : {709.7, 709.78, -708.3, -740.0, -745.0, 300.0, 707.99, -707.99}) {
        // Solves |x|^y = e^target: for x = 2 and target 709.78, y is about 1023.996, just under
        // the overflow at 1024.
        const double y = target / l;
        // Moving toward 2y steps away from zero whatever the sign of y, so v takes y and its
        // neighbour on each side.
        for (double v : {y, std::nextafter(y, 0.0), std::nextafter(y, 2.0 * y)}) {
          check(x, v);
          block_y.push_back(v);
        }
      }
    }
    block_out.resize(block_y.size());
    for (MathIsa isa : isas) {
      // One base with many exponents: 18 listed, 48 random and, unless |x| is 1, 8 x 3 near the
      // edges, 90 in all. That is two more than a multiple of four or eight, the doubles in an
      // AVX2 or AVX-512 register, so the length leaves a remainder.
      pow_block(isa, x, block_y, block_out);
      for (std::size_t i = 0; i < block_y.size(); ++i) check_value(x, block_y[i], block_out[i]);
    }
  }
  std::printf("binary64 pow      : %zu inputs, largest error %.4f ulp at %a ^ %a\n", count, worst,
              worst_x, worst_y);
  EXPECT_LE(worst, 1.0) << std::hexfloat << worst_x << " ^ " << worst_y;

  double worst32 = 0.0;
  for (float x : {0.001f, 0.5f, 0.99f, 1.5f, 2.0f, 10.0f, 440.0f, 3e-39f, 1e30f}) {
    for (float y : {0.5f, -1.0f, 3.0f, 0.3f, -2.5f, 7.1f, 12.0f}) {
      const float ours = pow(x, y);
      worst32 = std::max(worst32, reference.pow_error_ulps(x, y, ours, 24, -126));
    }
  }
  std::printf("binary32 pow      : largest error %.4f ulp\n", worst32);
  EXPECT_LE(worst32, 1.0);
}

// C's rules for pow at zeros, infinities, NaN and negative bases.
TEST(MathAccuracy, PowSpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double x;
    double y;
    double expected;
  };
  const Case cases[] = {
      {nan, 0.0, 1.0},        {1.0, nan, 1.0},           {-1.0, inf, 1.0},   {-1.0, -inf, 1.0},
      {0.0, -3.0, inf},       {-0.0, -3.0, -inf},        {-0.0, -2.0, inf},  {-0.0, -0.5, inf},
      {0.0, 3.0, 0.0},        {-0.0, 3.0, -0.0},         {-0.0, 2.0, 0.0},   {-0.0, 0.5, 0.0},
      {0.5, -inf, inf},       {2.0, -inf, 0.0},          {0.5, inf, 0.0},    {2.0, inf, inf},
      {-inf, -3.0, -0.0},     {-inf, -2.0, 0.0},         {-inf, 3.0, -inf},  {-inf, 2.5, inf},
      {inf, -1.0, 0.0},       {inf, 0.5, inf},           {-2.0, 3.0, -8.0},  {-2.0, 2.0, 4.0},
      {2.0, 10.0, 1024.0},    {2.0, -1074.0, 0x1p-1074}, {2.0, 1024.0, inf}, {10.0, 2.0, 100.0},
      {-0x1p53, 0x1p53, inf}, {4.0, 0.5, 2.0},           {0.0, 0.0, 1.0},    {inf, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    const double got = pow(c.x, c.y);
    // Compared as bits, so the sign of a zero counts: (-0)^3 is -0 because 3 is odd, while (-0)^2
    // is +0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.expected))
        << "pow(" << c.x << ", " << c.y << ") = " << got;
  }
  EXPECT_TRUE(std::isnan(pow(-2.0, 0.5)));
  // 1.0 / 3.0 is a double near a third, not an integer, so a negative base has no real power here
  // and -2 would be wrong.
  EXPECT_TRUE(std::isnan(pow(-8.0, 1.0 / 3.0)));
  EXPECT_TRUE(std::isnan(pow(nan, 1.0)));
  EXPECT_TRUE(std::isnan(pow(2.0, nan)));
  // Odd integer powers of a negative base up to 2^53, even ones beyond.
  EXPECT_EQ(pow(-1.0, 0x1p53 - 1.0), -1.0);
  // 2^53 - 1 is the largest odd double; from 2^53 on the spacing is at least 2, so every finite
  // value is an even integer.
  EXPECT_EQ(pow(-1.0, 0x1p53), 1.0);
}

// The table of exp: each 2^(j/64) as the nearest double and the nearest
// double to what is left.
TEST(MathAccuracy, ExpTableIsMpfrsNearestPairs) {
  mpfr_t v;
  mpfr_t rest;
  // With 300 bits, some 247 remain after the leading 53 are taken off, so `lo` too is in effect
  // rounded only once.
  mpfr_init2(v, 300);
  mpfr_init2(rest, 300);
  for (int j = -32; j <= 32; ++j) {
    mpfr_set_si(v, j, MPFR_RNDN);
    mpfr_div_ui(v, v, 64, MPFR_RNDN);
    mpfr_exp2(v, v, MPFR_RNDN);
    const double hi = mpfr_get_d(v, MPFR_RNDN);
    mpfr_sub_d(rest, v, hi, MPFR_RNDN);
    const double lo = mpfr_get_d(rest, MPFR_RNDN);
    // j from -32 to 32 maps to 0 to 64, covering 2^(-1/2) to 2^(1/2). Index 32 is 2^0, with hi = 1
    // and lo = +0.
    const auto index = static_cast<std::size_t>(j + 32);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(detail::kExp2SixtyFourthsHi[index]),
              std::bit_cast<std::uint64_t>(hi))
        << j;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(detail::kExp2SixtyFourthsLo[index]),
              std::bit_cast<std::uint64_t>(lo))
        << j;
  }
  mpfr_clear(v);
  mpfr_clear(rest);
}

TEST(MathAccuracy, SpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Which f;
    double x;
    double expected;
  };
  const Case cases[] = {
      {Which::Exp, 0.0, 1.0},
      {Which::Exp, -0.0, 1.0},
      {Which::Exp, inf, inf},
      {Which::Exp, -inf, 0.0},
      {Which::Exp, 710.0, inf},
      {Which::Exp, -746.0, 0.0},
      {Which::Expm1, 0.0, 0.0},
      {Which::Expm1, -0.0, -0.0},
      {Which::Expm1, inf, inf},
      {Which::Expm1, -inf, -1.0},
      {Which::Expm1, -50.0, -1.0},
      {Which::Tanh, 0.0, 0.0},
      {Which::Tanh, -0.0, -0.0},
      {Which::Tanh, inf, 1.0},
      {Which::Tanh, -inf, -1.0},
      {Which::Tanh, 30.0, 1.0},
      {Which::Tanh, -30.0, -1.0},
      {Which::Exp, 1.0, M_E},
      {Which::Sin, 0.0, 0.0},
      {Which::Sin, -0.0, -0.0},
      {Which::Cos, 0.0, 1.0},
      {Which::Cos, -0.0, 1.0},
      {Which::SinTurns, 0.0, 0.0},
      {Which::SinTurns, -0.0, -0.0},
      {Which::SinTurns, 0.25, 1.0},
      {Which::SinTurns, -0.25, -1.0},
      {Which::CosTurns, 0.5, -1.0},
      {Which::CosTurns, 0.0, 1.0},
      {Which::CosTurns, 0x1p60, 1.0},
      {Which::CosTurns, -3.0, 1.0},
      {Which::SinTurns, 0.125, M_SQRT1_2},
      {Which::Tan, 0.0, 0.0},
      {Which::Tan, -0.0, -0.0},
      {Which::Log, 1.0, 0.0},
      {Which::Log, 0.0, -inf},
      {Which::Log, -0.0, -inf},
      {Which::Log, inf, inf},
      {Which::Log2, 1.0, 0.0},
      {Which::Log2, 0x1p-1074, -1074.0},
      {Which::Log2, 0x1p1023, 1023.0},
      {Which::Log2, 0.0, -inf},
      {Which::Log2, inf, inf},
      {Which::Log1p, 0.0, 0.0},
      {Which::Log1p, -0.0, -0.0},
      {Which::Log1p, -1.0, -inf},
      {Which::Log1p, inf, inf},
      {Which::Exp2, 0.0, 1.0},
      {Which::Exp2, -1074.0, 0x1p-1074},
      {Which::Exp2, 1023.0, 0x1p1023},
      {Which::Exp2, 1024.0, inf},
      {Which::Exp2, -1075.5, 0.0},
      {Which::Exp2, -inf, 0.0},
      {Which::Exp2, inf, inf},
      {Which::Exp2, 0.5, M_SQRT2},
  };
  // The bits must match, which is stricter than the 1 ulp of the sweeps: exp(1) has to be M_E
  // itself. exp2(-1075.5) is less than half of 2^-1074, so its nearest double is 0.
  for (const Case& c : cases) {
    const double got = ours_f64(c.f, c.x);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.expected))
        << name_of(c.f) << "(" << c.x << ") = " << got;
  }
  // A NaN comes back quiet with its payload.
  const double signalling = std::bit_cast<double>(std::uint64_t{0x7ff0000000001234});
  const double quiet = std::bit_cast<double>(std::uint64_t{0xfff8000000005678});
  for (Which f : kAll) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ours_f64(f, signalling)), 0x7ff8000000001234u)
        << name_of(f);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(ours_f64(f, quiet)), 0xfff8000000005678u) << name_of(f);
  }
  EXPECT_TRUE(std::isnan(tanh(std::numeric_limits<float>::quiet_NaN())));
  // log below its domain is NaN.
  for (Which f : {Which::Log, Which::Log2, Which::Log1p}) {
    // The domain of log1p ends at -1, so -2 lies outside all three.
    EXPECT_TRUE(std::isnan(ours_f64(f, -2.0))) << name_of(f);
    EXPECT_TRUE(std::isnan(ours_f64(f, -inf))) << name_of(f);
  }
  // sin and cos of an infinity are NaN; a whole number of turns gives a zero.
  for (Which f : {Which::Sin, Which::Cos, Which::Tan, Which::SinTurns, Which::CosTurns}) {
    EXPECT_TRUE(std::isnan(ours_f64(f, inf))) << name_of(f);
    EXPECT_TRUE(std::isnan(ours_f64(f, -inf))) << name_of(f);
  }
  // EXPECT_EQ takes -0 for 0, so a zero of either sign passes. 2^53 and 1e300 are whole numbers of
  // turns, as every finite double that large is.
  for (double t : {1.0, -7.0, 0.5, 0x1p53, 1e300}) EXPECT_EQ(sin_turns(t), 0.0) << t;
  // An exact zero is possible because a quarter turn is a double; pi/2 is not, so cos in radians
  // has no such input.
  EXPECT_EQ(cos_turns(0.25), 0.0);
  EXPECT_EQ(cos_turns(-0.75), 0.0);
  // Subnormal inputs: tanh and expm1 give them back, exp gives 1.
  const double tiny = std::numeric_limits<double>::denorm_min() * 7;
  // tanh x is x - x^3/3 + ... and expm1 x is x + x^2/2 + ...; at 7 x 2^-1074 the second terms are
  // far below the least subnormal, so x itself is the nearest result.
  EXPECT_EQ(tanh(tiny), tiny);
  EXPECT_EQ(expm1(-tiny), -tiny);
  EXPECT_EQ(exp(tiny), 1.0);
}

}  // namespace
}  // namespace veltrane::math
