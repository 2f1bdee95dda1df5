/*
 * Pins the outward-rounded interval operations, first by tables of exact bit patterns and then by
 * random operands compared with rational results. apply maps an Op to the library call,
 * exact_corners computes the true extreme values for the same Op, and OperandSource supplies ends
 * that include infinities, subnormals and signed zeros. A result must contain the exact values yet
 * lie at most one double step outside the tightest hull. Further tests cover scaling, negation,
 * midpoint and radius, the grouped moment accumulation and the absence of allocations.
 */
#include "core/interval/enclosure.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "tests/interval/reference.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::interval {
namespace {

using ref::exact;
using ref::same_bits;

constexpr double kEnclosureInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
// The smallest positive subnormal, 2^-1074, which is one step away from zero.
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
const double kEnclosureNan = std::nan("");

// One-step neighbours from the standard library, used to write expected ends independently of the
// code under test. From zero, down gives -kTiny and up gives kTiny.
double down(double x) { return std::nextafter(x, -kEnclosureInf); }
double up(double x) { return std::nextafter(x, kEnclosureInf); }

// Goes through same_bits because a plain == on doubles treats 0.0 and -0.0 as equal and a NaN as
// unequal to itself.
MATCHER_P(BitsEq, expected, "") {
  if (same_bits(arg, expected)) return true;
  *result_listener << "expected " << expected;
  return false;
}

// The outward steps: IEEE nextDown / nextUp, with zero of either sign going
// to the subnormal nearest zero.
TEST(EnclosureSteps, MoveOneStepOutwardOnTheBitPattern) {
  struct Case {
    double lower, upper;
    Enclosure expected;
  };
  // Steps depend on the side of a power of two: from 1.0 the next double down is 2^-53 away, the
  // next one up 2^-52. An infinity already on its outward side stays, while a lower end of
  // +infinity steps back to kMax and an upper end of -infinity to -kMax.
  const Case cases[] = {
      {0.0, 0.0, {-kTiny, kTiny}},
      {-0.0, -0.0, {-kTiny, kTiny}},
      {1.0, 1.0, {1.0 - 0x1p-53, 1.0 + 0x1p-52}},
      {-1.0, 2.0, {-1.0 - 0x1p-52, 2.0 + 0x1p-51}},
      {-kEnclosureInf, kEnclosureInf, kWholeLine},
      {kEnclosureInf, kEnclosureInf, {kMax, kEnclosureInf}},
      {-kEnclosureInf, -kEnclosureInf, {-kEnclosureInf, -kMax}},
      {kTiny, kTiny, {0.0, 2 * kTiny}},
      {-kTiny, -kTiny, {-2 * kTiny, -0.0}},
      {kMax, kMax, {down(kMax), kEnclosureInf}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lower << ", " << c.upper);
    EXPECT_THAT(enclosure_outward(c.lower, c.upper), BitsEq(c.expected));
  }
  // Checks the raw patterns as well: the smallest subnormal has just the last bit set, and its
  // negative adds the sign bit.
  EXPECT_EQ(ref::hex_bits(enclosure_outward(0.0, 0.0).lower), "0x8000000000000001");
  EXPECT_EQ(ref::hex_bits(enclosure_outward(0.0, 0.0).upper), "0x0000000000000001");
  // Ends in the wrong order, or a NaN on either side, give the whole line instead of an error.
  EXPECT_THAT(enclosure_outward(2.0, 1.0), BitsEq(kWholeLine));
  EXPECT_THAT(enclosure_outward(kEnclosureNan, 1.0), BitsEq(kWholeLine));
  EXPECT_THAT(enclosure_outward(1.0, kEnclosureNan), BitsEq(kWholeLine));
}

TEST(EnclosureConstants, PiIsEnclosedByItsNeighbours) {
  // The two patterns differ by one in the last place, so the ends are adjacent doubles and no
  // narrower enclosure with distinct ends exists.
  EXPECT_EQ(ref::hex_bits(pi_enclosure.lower), "0x400921FB54442D18");
  EXPECT_EQ(ref::hex_bits(pi_enclosure.upper), "0x400921FB54442D19");
  ref::BigFloat pi;
  mpfr_const_pi(pi.get(), MPFR_RNDN);
  EXPECT_TRUE(ref::contains(pi_enclosure, pi.get()));
}

TEST(EnclosureDebugForm, NamesBothEnds) {
  std::ostringstream out;
  out << Enclosure{-0.5, 0.1};
  EXPECT_EQ(out.str(), "Enclosure { -0.5, 0.1 }");
}

// Failure messages print the numeric value, so the order matters when reading them: "op 3" is a
// division. A new operation also needs a branch in apply and in exact_corners, and a place in the
// ops arrays.
enum class Op { kAdd, kSub, kMul, kDiv, kAddZeroAware, kMulZeroAware };

Enclosure apply(Op op, const Enclosure& x, const Enclosure& y) {
  switch (op) {
    case Op::kAdd:
      return interval_add_outward(x, y);
    case Op::kSub:
      return interval_sub_outward(x, y);
    case Op::kMul:
      return interval_mul_outward(x, y);
    case Op::kDiv:
      return interval_div_outward(x, y);
    case Op::kAddZeroAware:
      return interval_add_zero_aware(x, y);
    case Op::kMulZeroAware:
      return interval_mul_zero_aware(x, y);
  }
  // Reached just for a value outside the enumeration, since each named Op returns from the switch.
  return {};
}

TEST(EnclosureArithmetic, EdgeCases) {
  struct Case {
    const char* name;
    Op op;
    Enclosure x, y, expected;
  };
  // Expected ends are the rounded corner results moved one step outward. For the product, the
  // corners of [-2, 3] x [-5, 4] are 10, -8, -15 and 12, giving down(-15) and up(12). Where a
  // corner is NaN, as in infinity minus infinity or zero times infinity, the whole line results.
  // 1e300 x 1e10 overflows to infinity, whose lower end steps back to kMax. An inverted operand is
  // caught by its result: [2, 1] + [0, 5] gives the ordered [2, 6] and is accepted.
  const Case cases[] = {
      {"sum", Op::kAdd, {1, 2}, {3, 4}, {down(4), up(6)}},
      {"zero sum widens", Op::kAdd, {0, 0}, {0, 0}, {-kTiny, kTiny}},
      {"zero-aware zero sum", Op::kAddZeroAware, {0, 0}, {0, 0}, {0, 0}},
      {"zero-aware keeps other", Op::kAddZeroAware, {-0.0, 0.0}, {1, 3}, {1, 3}},
      {"zero-aware keeps first", Op::kAddZeroAware, {1, 3}, {0.0, -0.0}, {1, 3}},
      {"inverted result", Op::kAdd, {2, 1}, {0, 0}, kWholeLine},
      {"inverted operand, ordered result", Op::kAdd, {2, 1}, {0, 5}, {down(2), up(6)}},
      {"difference", Op::kSub, {1, 2}, {3, 4}, {down(-3), up(-1)}},
      {"infinite difference",
       Op::kSub,
       {kEnclosureInf, kEnclosureInf},
       {kEnclosureInf, kEnclosureInf},
       kWholeLine},
      {"zero times infinity", Op::kMul, {0, 1}, {kEnclosureInf, kEnclosureInf}, kWholeLine},
      {"product", Op::kMul, {-2, 3}, {-5, 4}, {down(-15), up(12)}},
      {"overflowing product", Op::kMul, {1e300, 1e300}, {1e10, 1e10}, {kMax, kEnclosureInf}},
      {"zero-aware zero product",
       Op::kMulZeroAware,
       {0, 0},
       {kEnclosureInf, kEnclosureInf},
       {0, 0}},
      {"zero-aware product of negative zeros", Op::kMulZeroAware, {-0.0, -0.0}, {-1, 1}, {0, 0}},
      {"divisor ending at zero", Op::kDiv, {1, 2}, {-1, 0}, kWholeLine},
      {"divisor starting at zero", Op::kDiv, {1, 2}, {0, 1}, kWholeLine},
      {"zero divisor", Op::kDiv, {1, 2}, {0, 0}, kWholeLine},
      {"quotient", Op::kDiv, {1, 2}, {1, 2}, {down(0.5), up(2)}},
      {"infinite quotient",
       Op::kDiv,
       {kEnclosureInf, kEnclosureInf},
       {kEnclosureInf, kEnclosureInf},
       kWholeLine},
      {"quotient of an infinity",
       Op::kDiv,
       {1, kEnclosureInf},
       {2, 4},
       {down(0.25), kEnclosureInf}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Enclosure result = apply(c.op, c.x, c.y);
    EXPECT_THAT(result, BitsEq(c.expected));
  }
  // Zero-aware results are the unchanged positive zero, not a widened one.
  EXPECT_THAT(interval_mul_zero_aware({-0.0, -0.0}, {-1, 1}), BitsEq(Enclosure{0.0, 0.0}));
}

TEST(EnclosureArithmetic, ScaleEdgeCases) {
  // An exact zero on either side wins over the other operand, even a NaN or infinite scale. A
  // merely touching zero does not: [0, 2] times infinity has the NaN corner 0 x infinity and
  // becomes the whole line.
  EXPECT_THAT(interval_scale_outward({0, 0}, kEnclosureNan), BitsEq(Enclosure{0.0, 0.0}));
  EXPECT_THAT(interval_scale_outward({-0.0, 0.0}, kEnclosureInf), BitsEq(Enclosure{0.0, 0.0}));
  EXPECT_THAT(interval_scale_outward({1, 2}, 0.0), BitsEq(Enclosure{0.0, 0.0}));
  EXPECT_THAT(interval_scale_outward({1, 2}, kEnclosureNan), BitsEq(kWholeLine));
  EXPECT_THAT(interval_scale_outward({0, 2}, kEnclosureInf), BitsEq(kWholeLine));
  // A negative scale exchanges the ends: 1 x -3 becomes the upper end and 2 x -3 the lower.
  EXPECT_THAT(interval_scale_outward({1, 2}, -3), BitsEq(Enclosure{down(-6), up(-3)}));
}

TEST(EnclosureArithmetic, NegationIsExactAndChecksItsOperand) {
  // Flipping signs is exact in binary floating point, so the ends swap without an outward step.
  // The price is a precondition: the operand must be finite and ordered, or an internal error is
  // thrown.
  EXPECT_THAT(interval_neg_exact({-1, 2}), BitsEq(Enclosure{-2, 1}));
  for (const Enclosure bad :
       {Enclosure{2, 1}, Enclosure{-kEnclosureInf, 0}, Enclosure{0, kEnclosureInf},
        Enclosure{kEnclosureNan, 0}, Enclosure{0, kEnclosureNan}}) {
    EXPECT_THAT([&] { interval_neg_exact(bad); },
                test::ThrowsInternalError("negated enclosure is finite and ordered"));
  }
}

TEST(EnclosureArithmetic, MidpointRadiusCoversBothEnds) {
  const struct {
    Enclosure x;
  } cases[] = {{{1, 3}}, {{-1e300, 1e300}}, {{0.1, 0.1}}, {{-kTiny, 5}}, {{-1e308, 1e308}}};
  // The distances are compared in rationals, so rounding in the check cannot hide a radius that is
  // slightly short. For [-1e308, 1e308] the width 2e308 is not representable, yet the radius of
  // about 1e308 is and must come out finite.
  for (const auto& c : cases) {
    const MidpointRadius mr = enclosure_midpoint_radius(c.x);
    const mpq_class m = exact(mr.midpoint);
    ASSERT_TRUE(std::isfinite(mr.radius));
    EXPECT_GE(exact(mr.radius), m - exact(c.x.lower)) << c.x;
    EXPECT_GE(exact(mr.radius), exact(c.x.upper) - m) << c.x;
  }
  // The distance overflows: still an upper bound.
  EXPECT_EQ(enclosure_midpoint_radius({-kMax, kMax}).radius, kEnclosureInf);
  // With an infinite or NaN end no finite radius covers the interval, so infinity is the required
  // answer.
  EXPECT_EQ(enclosure_midpoint_radius({0, kEnclosureInf}).radius, kEnclosureInf);
  EXPECT_EQ(enclosure_midpoint_radius(kWholeLine).radius, kEnclosureInf);
  EXPECT_EQ(enclosure_midpoint_radius({kEnclosureNan, 1}).radius, kEnclosureInf);
}

// Operand ends drawn from special values and random magnitudes across the
// whole exponent range, subnormals included.
class OperandSource {
 public:
  double end() {
    static const double kSpecial[] = {0.0,  -0.0,  kTiny, -kTiny, 1e-310,        -3e-320,
                                      kMax, -kMax, 1e308, -1e308, kEnclosureInf, -kEnclosureInf,
                                      1.0,  -1.0,  0.5,   3.0};
    // One draw in four comes from the special table, one in four has a random exponent, and half
    // are plain values within 100 of zero. No branch yields a NaN, which the ordering in ordered()
    // relies on.
    switch (std::uniform_int_distribution<int>(0, 3)(rng_)) {
      case 0:
        return kSpecial[std::uniform_int_distribution<std::size_t>(0,
                                                                   std::size(kSpecial) - 1)(rng_)];
      case 1: {
        const double mantissa = std::uniform_real_distribution<double>(-2.0, 2.0)(rng_);
        // The exponent reaches down to -1074, where results round to subnormals or zero, and up to
        // 1023, next to the overflow limit.
        return std::ldexp(mantissa, std::uniform_int_distribution<int>(-1074, 1023)(rng_));
      }
      default:
        return std::uniform_real_distribution<double>(-100.0, 100.0)(rng_);
    }
  }
  Enclosure ordered() {
    double a = end();
    // One time in five the interval is a single point.
    double b = std::uniform_int_distribution<int>(0, 4)(rng_) == 0 ? a : end();
    if (b < a) std::swap(a, b);
    return {a, b};
  }
  // Mostly ordered, sometimes inverted.
  Enclosure any() {
    Enclosure x = ordered();
    // Inverts one interval in eight; a point interval stays ordered even then.
    if (std::uniform_int_distribution<int>(0, 7)(rng_) == 0) std::swap(x.lower, x.upper);
    return x;
  }

 private:
  // The fixed seed makes each new source replay the same sequence, so a failing round can be
  // reproduced.
  std::mt19937_64 rng_{0x5eed1234};
};

bool all_finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Exact corner values of the operation on finite ordered operands; empty when
// the operation has no finite exact result set to compare with.
std::vector<mpq_class> exact_corners(Op op, const Enclosure& x, const Enclosure& y) {
  // Checked before the conversions below, since infinities and NaN have no rational value.
  if (!all_finite({x.lower, x.upper, y.lower, y.upper})) return {};
  const mpq_class a = exact(x.lower), b = exact(x.upper), c = exact(y.lower), d = exact(y.upper);
  // Sums and differences need two corners because the extremes are known: a - d is the least
  // difference and b - c the greatest. Products and quotients depend on the signs, so all four
  // corners are returned and the caller picks the extremes.
  switch (op) {
    case Op::kAdd:
    case Op::kAddZeroAware:
      return {a + c, b + d};
    case Op::kSub:
      return {a - d, b - c};
    case Op::kMul:
    case Op::kMulZeroAware:
      return {a * c, a * d, b * c, b * d};
    case Op::kDiv:
      // Quotients are unbounded when the divisor holds or touches zero, and a rational division by
      // zero would abort the program.
      if (y.lower <= 0 && y.upper >= 0) return {};
      return {a / c, a / d, b / c, b / d};
  }
  return {};
}

TEST(EnclosureArithmetic, RandomOperandsContainExactResultsWithinOneStep) {
  OperandSource source;
  const Op ops[] = {Op::kAdd, Op::kSub, Op::kMul, Op::kDiv, Op::kAddZeroAware, Op::kMulZeroAware};
  int compared = 0;
  for (int round = 0; round < 20000; ++round) {
    const Op op = ops[round % std::size(ops)];
    const Enclosure x = source.ordered();
    const Enclosure y = source.ordered();
    const Enclosure result = apply(op, x, y);
    SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(op) << " " << x << " " << y);
    // The NaN and order checks come before the skip, so they also cover operands with infinite
    // ends, for which no exact corners exist.
    ASSERT_FALSE(std::isnan(result.lower) || std::isnan(result.upper));
    ASSERT_LE(result.lower, result.upper);
    const std::vector<mpq_class> corners = exact_corners(op, x, y);
    if (corners.empty()) continue;
    // The zero-aware shortcuts return an exact result, so they are compared to the bit: a product
    // must be positive zero, and a sum must be the other operand with no widening.
    if (op == Op::kMulZeroAware && (is_exact_zero(x) || is_exact_zero(y))) {
      ASSERT_THAT(result, BitsEq(Enclosure{0.0, 0.0}));
      continue;
    }
    if (op == Op::kAddZeroAware && (is_exact_zero(x) || is_exact_zero(y))) {
      ASSERT_THAT(result, BitsEq(is_exact_zero(x) ? y : x));
      continue;
    }
    // The least and greatest corners bound the true result set. Rounding to nearest puts a
    // computed end on one of the two doubles around the true value, and one outward step from
    // there goes no further than one step beyond the hull.
    mpq_class least = corners[0], greatest = corners[0];
    for (const mpq_class& v : corners) {
      if (v < least) least = v;
      if (v > greatest) greatest = v;
    }
    ASSERT_TRUE(ref::contains(result, least));
    ASSERT_TRUE(ref::contains(result, greatest));
    // At most one step outside the tightest binary64 hull.
    ASSERT_GE(result.lower, down(ref::floor_double(least)));
    ASSERT_LE(result.upper, up(ref::ceil_double(greatest)));
    ++compared;
  }
  // Skipped rounds do not count, so this fails if the operand mix ever leaves too few real
  // comparisons among the 20000.
  EXPECT_GT(compared, 10000);
}

TEST(EnclosureArithmetic, RandomScalesContainExactResults) {
  OperandSource source;
  for (int round = 0; round < 5000; ++round) {
    const Enclosure x = source.ordered();
    const double s = source.end();
    const Enclosure result = interval_scale_outward(x, s);
    SCOPED_TRACE(::testing::Message() << x << " by " << s);
    ASSERT_LE(result.lower, result.upper);
    if (!all_finite({x.lower, x.upper, s})) continue;
    // s == 0 also matches -0.0, and the result must be positive zero in that case too.
    if (is_exact_zero(x) || s == 0) {
      ASSERT_THAT(result, BitsEq(Enclosure{0.0, 0.0}));
      continue;
    }
    // A negative scale makes p the larger product, so the extremes are chosen by comparison.
    const mpq_class p = exact(x.lower) * exact(s), q = exact(x.upper) * exact(s);
    const mpq_class least = p < q ? p : q, greatest = p < q ? q : p;
    ASSERT_TRUE(ref::contains(result, least));
    ASSERT_TRUE(ref::contains(result, greatest));
    ASSERT_GE(result.lower, down(ref::floor_double(least)));
    ASSERT_LE(result.upper, up(ref::ceil_double(greatest)));
  }
}

// Inverted operands are not rejected: the result is ordered or the whole line.
TEST(EnclosureArithmetic, InvertedOperandsGiveOrderedResultsOrTheWholeLine) {
  OperandSource source;
  const Op ops[] = {Op::kAdd, Op::kSub, Op::kMul, Op::kDiv, Op::kAddZeroAware, Op::kMulZeroAware};
  for (int round = 0; round < 5000; ++round) {
    const Enclosure x = source.any();
    const Enclosure y = source.any();
    for (Op op : ops) {
      const Enclosure result = apply(op, x, y);
      // Zero-aware addition hands back the other operand untouched, so [0, 0] + [3, 1] stays
      // inverted; this case is left out of the check.
      const bool zero_aware_passthrough =
          (op == Op::kAddZeroAware) && (is_exact_zero(x) || is_exact_zero(y));
      if (zero_aware_passthrough) continue;
      // The comparison is false for a NaN end, so it rules those out as well.
      ASSERT_TRUE(result.lower <= result.upper) << x << " " << y << " op " << static_cast<int>(op);
    }
  }
}

TEST(EnclosureMomentGroup, AccumulatesFourMomentsAndChecksTheStart) {
  std::array<Enclosure, 8> x, y, acc;
  std::array<double, 8> w;
  for (unsigned k = 0; k < 8; ++k) {
    x[k] = {0.1 * k, 0.1 * k + 0.01};
    y[k] = {1.0 + k, 1.5 + k};
    w[k] = 0.25 + k;
    acc[k] = {0.0, 0.0};
  }
  x[2] = {0.0, 0.0};  // an exact zero product adds nothing, not even a step
  acc[5] = {-1.0, 1.0};
  const Enclosure s{0.5, 0.75};
  const auto before = acc;
  // A call handles four consecutive indices, so starts 0 and 4 together fill all eight
  // accumulators.
  accumulate_moment_group(s, x, y, w, acc, 0);
  accumulate_moment_group(s, x, y, w, acc, 4);
  for (unsigned k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    if (k == 2) {
      EXPECT_THAT(acc[k], BitsEq(before[k]));
      continue;
    }
    for (const Enclosure& xe : {x[k]}) {
      for (double xv : {xe.lower, xe.upper}) {
        for (double yv : {y[7 - k].lower, y[7 - k].upper}) {
          for (double sv : {s.lower, s.upper}) {
            for (double av : {before[k].lower, before[k].upper}) {
              // The relation under test is acc[k] += s w[k] x[k] y[7 - k], with y read in reverse.
              // For k = 3 the added part runs from about 0.5 x 3.25 x 0.3 x 5 = 2.44 to 0.75 x
              // 3.25 x 0.31 x 5.5 = 4.16, and the loops visit the corner combinations.
              const mpq_class value = exact(av) + exact(sv) * exact(w[k]) * exact(xv) * exact(yv);
              EXPECT_TRUE(ref::contains(acc[k], value));
            }
          }
        }
      }
    }
  }
  // A scale of exactly zero leaves every accumulator unchanged.
  const auto after = acc;
  // Start 2 shows that the index need not be a multiple of four.
  accumulate_moment_group({-0.0, 0.0}, x, y, w, acc, 2);
  for (unsigned k = 0; k < 8; ++k) EXPECT_THAT(acc[k], BitsEq(after[k]));
  // A NaN weight is the whole line.
  w[6] = kEnclosureNan;
  accumulate_moment_group(s, x, y, w, acc, 4);
  EXPECT_THAT(acc[6], BitsEq(kWholeLine));
  // Start 5 would reach index 8, one past the arrays, so 4 is the last valid start.
  EXPECT_THAT([&] { accumulate_moment_group(s, x, y, w, acc, 5); },
              test::ThrowsInternalError("moment group index"));
}

TEST(EnclosureArithmetic, AllocatesNothing) {
  test::AllocationCounter counter;
  Enclosure sum{0, 0};
  for (int i = 0; i < 100; ++i) {
    // Adding at most about 2/3 and then multiplying by at most about 0.75 keeps the upper end near
    // or below 2, so the loop runs on finite values throughout.
    sum = interval_add_outward(sum, interval_div_outward({1, 2}, {3.0, 4.0 + i}));
    sum = interval_mul_zero_aware(sum, interval_scale_outward({1, 1.5}, 0.5));
  }
  (void)enclosure_midpoint_radius(sum);
  EXPECT_TRUE(counter.untouched());
}

}  // namespace
}  // namespace veltrane::interval
