/*
 * Checks sine and cosine enclosures for angles given as turns, as integer ratios of a turn and as
 * reduced radians, and the quarter-turn rotation of a pair. TurnReference and RatioReference
 * supply the values from MPFR at 256 bits. Besides containment the tests limit the width, since
 * [-1, 1] would contain every value, and require exact ends at quarter turns. Unusable turns and a
 * zero denominator give an empty result, whereas bad operands of the series and the rotation throw
 * internal errors.
 */
#include "core/interval/trig.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/interval/reference.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::interval {
namespace {

using ref::BigFloat;
using ref::same_bits;

constexpr double kTrigInf = std::numeric_limits<double>::infinity();

// sin(2 pi x / period) and cos(2 pi x / period) at high precision.
struct TurnReference {
  // MPFR takes the argument in fractions of a period, so no rounded 2 pi enters. At quarter turns
  // the results are therefore exactly 0 and plus or minus 1, which zero-width enclosures need in
  // order to pass.
  BigFloat sine, cosine;
  TurnReference(mpfr_srcptr x, unsigned long period) {
    mpfr_sinu(sine.get(), x, period, MPFR_RNDN);
    mpfr_cosu(cosine.get(), x, period, MPFR_RNDN);
  }
};

// An unsigned 64-bit integer, exactly (MPFR's integer setters take a `long`,
// which holds only 32 bits on some targets).
void set_u64(mpfr_ptr to, std::uint64_t value) {
  // The target needs at least 64 bits of precision for the steps to be exact. For 2^32 + 5 they
  // give 1, then 2^32, then 2^32 + 5.
  mpfr_set_ui(to, static_cast<unsigned long>(value >> 32), MPFR_RNDN);
  mpfr_mul_2ui(to, to, 32, MPFR_RNDN);
  mpfr_add_ui(to, to, static_cast<unsigned long>(value & 0xffffffffU), MPFR_RNDN);
}

// sin(2 pi n / q) and cos(2 pi n / q) for any 64-bit n and q: n reduced
// modulo q exactly, then 2 (n mod q) / q rounded at 256 bits, where its
// error is far below the gap between a binary64 end and the value.
struct RatioReference {
  BigFloat sine, cosine;
  RatioReference(std::int64_t n, std::uint64_t q) {
    // Negating the smallest int64 would overflow, so the subtraction is done in unsigned
    // arithmetic, which wraps: -2^63 gives 2^63.
    const auto magnitude =
        n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::uint64_t remainder = magnitude % q;
    // A negative angle is moved into the first turn: -1 / 4 has remainder 1, which becomes 3, so
    // half_turns is 1.5 and the sine is -1. q must not be zero.
    if (n < 0 && remainder != 0) remainder = q - remainder;
    BigFloat numerator, denominator, half_turns;
    set_u64(numerator.get(), remainder);
    set_u64(denominator.get(), q);
    mpfr_mul_2ui(numerator.get(), numerator.get(), 1, MPFR_RNDN);
    mpfr_div(half_turns.get(), numerator.get(), denominator.get(), MPFR_RNDN);
    mpfr_sinpi(sine.get(), half_turns.get(), MPFR_RNDN);
    mpfr_cospi(cosine.get(), half_turns.get(), MPFR_RNDN);
  }
};

::testing::AssertionResult encloses_turn(const SinCos& pair, double turns) {
  BigFloat x;
  mpfr_set_d(x.get(), turns, MPFR_RNDN);
  const TurnReference reference(x.get(), 1);
  if (ref::contains(pair.sine, reference.sine.get()) &&
      ref::contains(pair.cosine, reference.cosine.get())) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "turn " << ref::hex_bits(turns) << " (" << turns << ") sine " << pair.sine << " cosine "
         << pair.cosine << " reference " << mpfr_get_d(reference.sine.get(), MPFR_RNDN) << ", "
         << mpfr_get_d(reference.cosine.get(), MPFR_RNDN);
}

// For finite ends the rounded difference is zero only when the ends are equal, so a width of 0
// means a single value.
double width(const Enclosure& e) { return e.upper - e.lower; }

TEST(IntervalSinCosTurns, EdgeCases) {
  const auto quarter = interval_sin_cos_turns({0.25, 0.25});
  ASSERT_TRUE(quarter.has_value());
  // The bit comparison also tells +0 from -0: a zero cosine must be +0 at both ends, for the
  // negative quarter turn too.
  EXPECT_TRUE(same_bits(quarter->sine, Enclosure{1.0, 1.0}));
  EXPECT_TRUE(same_bits(quarter->cosine, Enclosure{0.0, 0.0}));
  const auto minus_quarter = interval_sin_cos_turns({-0.25, -0.25});
  ASSERT_TRUE(minus_quarter.has_value());
  EXPECT_TRUE(same_bits(minus_quarter->sine, Enclosure{-1.0, -1.0}));
  EXPECT_TRUE(same_bits(minus_quarter->cosine, Enclosure{0.0, 0.0}));
  // Width 0.25 (and a bit, after the outward step) covers every value.
  const auto wide = interval_sin_cos_turns({0.0, 0.25});
  ASSERT_TRUE(wide.has_value());
  EXPECT_TRUE(same_bits(wide->sine, Enclosure{-1.0, 1.0}));
  EXPECT_TRUE(same_bits(wide->cosine, Enclosure{-1.0, 1.0}));
  // A narrow window: the value at its start widened by about 2 pi 2^-20.
  const auto narrow = interval_sin_cos_turns({0.1, 0.1 + 0x1p-20});
  ASSERT_TRUE(narrow.has_value());
  EXPECT_TRUE(encloses_turn(*narrow, 0.1));
  EXPECT_TRUE(encloses_turn(*narrow, 0.1 + 0x1p-20));
  // Neither function changes faster than 2 pi per turn, so a window of 2^-20 turns adds 2 pi 2^-20
  // on each side, in all 4 pi 2^-20, or about 1.2e-5.
  const double expected_width = 2.0 * 2.0 * M_PI * 0x1p-20;
  EXPECT_NEAR(width(narrow->sine), expected_width, 1e-12);
  EXPECT_NEAR(width(narrow->cosine), expected_width, 1e-12);
  // Exact whole turns and half turns.
  for (double turn : {0.0, -0.0, 1.0, -3.0, 0.5, -0.5, 0.75, 1e15 + 0.5, 0x1p60}) {
    // These turns are all multiples of a quarter, where the values are 0, 1 or -1 and the
    // enclosure must have no width.
    const auto pair = interval_sin_cos_turns({turn, turn});
    ASSERT_TRUE(pair.has_value()) << turn;
    EXPECT_EQ(width(pair->sine), 0.0) << turn;
    EXPECT_EQ(width(pair->cosine), 0.0) << turn;
    EXPECT_TRUE(encloses_turn(*pair, turn));
  }
  for (const Enclosure bad : {Enclosure{std::nan(""), 0.0}, Enclosure{0.0, kTrigInf},
                              Enclosure{-kTrigInf, 0.0}, kWholeLine}) {
    EXPECT_FALSE(interval_sin_cos_turns(bad).has_value()) << bad;
  }
}

// Returns 4010 points from a fixed seed: ten chosen ones, 2000 within one turn of zero, 1000
// spread over magnitudes up to 2^52, and 1000 at or beside quarter turns.
std::vector<double> sample_turns() {
  std::mt19937_64 rng(2024);
  std::vector<double> turns = {0.125,      -0.125, 0.375,         1.0 / 3.0,        0x1p-1074,
                               -0x1p-1074, 1e-300, 0x1p52 - 0.25, -(0x1p52 - 0.75), 0x1p51 + 0.125};
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 2000; ++i) turns.push_back(unit(rng));
  std::uniform_int_distribution<int> exponent(-60, 52);
  for (int i = 0; i < 1000; ++i) turns.push_back(std::ldexp(unit(rng), exponent(rng)));
  // Beside quarter turns, a few steps either way.
  std::uniform_int_distribution<int> quarter(-4000, 4000), steps(-3, 3);
  for (int i = 0; i < 1000; ++i) {
    double t = quarter(rng) * 0.25;
    const int s = steps(rng);
    // Each pass moves t to the neighbouring binary64, and s = 0 leaves the quarter turn itself.
    // Next to a quarter turn one of the two values is almost zero and changes sign.
    for (int k = 0; k < std::abs(s); ++k) t = std::nextafter(t, s > 0 ? kTrigInf : -kTrigInf);
    turns.push_back(t);
  }
  return turns;
}

TEST(IntervalSinCosTurns, PointTurnsEncloseTheValueTightly) {
  for (double turn : sample_turns()) {
    const auto pair = interval_sin_cos_turns({turn, turn});
    ASSERT_TRUE(pair.has_value()) << turn;
    ASSERT_TRUE(encloses_turn(*pair, turn));
    EXPECT_LT(width(pair->sine), 1e-14) << turn;
    EXPECT_LT(width(pair->cosine), 1e-14) << turn;
  }
}

TEST(IntervalSinCosTurns, WindowsEncloseEndsInteriorPointsAndExtrema) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> exponent(-40, -2);
  const std::vector<double> starts = sample_turns();
  for (std::size_t i = 0; i < starts.size(); i += 3) {
    const double a = starts[i];
    // Before rounding the width stays below 2^-2, a quarter turn. For a large start the sum can
    // round back to a, and the window is then a point.
    const double b = a + std::ldexp(unit(rng), exponent(rng));
    SCOPED_TRACE(::testing::Message() << "[" << a << ", " << b << "]");
    const auto pair = interval_sin_cos_turns({a, b});
    ASSERT_TRUE(pair.has_value());
    std::vector<double> points = {a, b};
    for (int s = 1; s < 6; ++s) {
      const double t = a + (b - a) * unit(rng);
      if (t >= a && t <= b) points.push_back(t);
    }
    // Quarter turns inside the window are where sine or cosine peaks.
    // The window is narrower than a quarter turn: at most one of them.
    const double q = std::ceil(a * 4.0) / 4.0;
    // q is the first quarter turn not below a. For [0.2, 0.3] it is 0.25, where the sine is 1
    // although it is only 0.951 at both ends, so testing the ends alone would miss the peak.
    if (q <= b) points.push_back(q);
    for (double t : points) ASSERT_TRUE(encloses_turn(*pair, t));
  }
}

TEST(IntervalSinCosRatio, EdgeCases) {
  EXPECT_FALSE(interval_sin_cos_ratio(1, 0).has_value());
  const auto quarter = interval_sin_cos_ratio(3, 12);
  ASSERT_TRUE(quarter.has_value());
  EXPECT_TRUE(same_bits(quarter->sine, Enclosure{1.0, 1.0}));
  EXPECT_TRUE(same_bits(quarter->cosine, Enclosure{0.0, 0.0}));
  const auto minus_quarter = interval_sin_cos_ratio(-1, 4);
  ASSERT_TRUE(minus_quarter.has_value());
  EXPECT_TRUE(same_bits(minus_quarter->sine, Enclosure{-1.0, -1.0}));
  EXPECT_TRUE(same_bits(minus_quarter->cosine, Enclosure{0.0, 0.0}));
  // -2^63 / 2 is -2^62 whole turns, so the cosine is exactly 1.
  const auto half = interval_sin_cos_ratio(std::numeric_limits<std::int64_t>::min(), 2);
  ASSERT_TRUE(half.has_value());
  EXPECT_TRUE(same_bits(half->cosine, Enclosure{1.0, 1.0}));
}

TEST(IntervalSinCosRatio, EnclosesTheValueForWholeIntegerRanges) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::uint64_t kQMax = std::numeric_limits<std::uint64_t>::max();
  // The lists reach the edges of the integer types and surround 2^53, past which binary64 no
  // longer holds every integer, so an inexact conversion of n or q would show.
  std::vector<std::int64_t> numerators = {0,
                                          1,
                                          -1,
                                          2,
                                          5,
                                          -7,
                                          kMin,
                                          kMax,
                                          kMin + 1,
                                          kMax - 1,
                                          std::int64_t{1} << 53,
                                          -(std::int64_t{1} << 53) - 1};
  std::vector<std::uint64_t> denominators = {1,
                                             2,
                                             3,
                                             4,
                                             7,
                                             12,
                                             1000,
                                             (std::uint64_t{1} << 53) - 1,
                                             std::uint64_t{1} << 53,
                                             (std::uint64_t{1} << 53) + 1,
                                             (std::uint64_t{1} << 60) + 12345,
                                             kQMax,
                                             kQMax - 1,
                                             static_cast<std::uint64_t>(kMax)};
  std::mt19937_64 rng(53);
  for (int i = 0; i < 60; ++i) {
    // Shifting by a random amount spreads the sizes over many bit lengths instead of leaving
    // nearly all values close to the type's limits. Setting the lowest bit keeps the denominator
    // from being zero.
    numerators.push_back(static_cast<std::int64_t>(rng()) >> (rng() % 63));
    denominators.push_back((rng() >> (rng() % 64)) | 1);
  }
  for (std::int64_t n : numerators) {
    for (std::uint64_t q : denominators) {
      SCOPED_TRACE(::testing::Message() << n << " / " << q);
      const auto pair = interval_sin_cos_ratio(n, q);
      ASSERT_TRUE(pair.has_value());
      const RatioReference reference(n, q);
      ASSERT_TRUE(ref::contains(pair->sine, reference.sine.get())) << pair->sine;
      ASSERT_TRUE(ref::contains(pair->cosine, reference.cosine.get())) << pair->cosine;
      EXPECT_LT(width(pair->sine), 1e-14);
      EXPECT_LT(width(pair->cosine), 1e-14);
    }
  }
}

TEST(IntervalSinCosSeries, EnclosesSineAndCosineOfReducedAngles) {
  BigFloat x, sine, cosine;
  // Angles are in radians here and at most about pi/4 in size; 0.7853981633974484 lies just past
  // pi/4, one step beyond 0.7853981633974483.
  for (double angle : {0.0, 1e-300, -0.5, 0.5, 0.7853981633974483, -0.7853981633974484, 0.1}) {
    const SinCos pair = interval_sin_cos_series({angle, angle});
    mpfr_set_d(x.get(), angle, MPFR_RNDN);
    mpfr_sin_cos(sine.get(), cosine.get(), x.get(), MPFR_RNDN);
    EXPECT_TRUE(ref::contains(pair.sine, sine.get())) << angle << " " << pair.sine;
    EXPECT_TRUE(ref::contains(pair.cosine, cosine.get())) << angle << " " << pair.cosine;
    EXPECT_LT(width(pair.sine), 1e-14);
  }
  // An interval angle straddling zero.
  const SinCos around_zero = interval_sin_cos_series({-0.25, 0.5});
  // Cosine peaks at 0, inside the interval: its values at the ends are 0.969 and 0.878, so without
  // the middle point an upper end below 1 could pass.
  for (double angle : {-0.25, 0.0, 0.5}) {
    mpfr_set_d(x.get(), angle, MPFR_RNDN);
    mpfr_sin_cos(sine.get(), cosine.get(), x.get(), MPFR_RNDN);
    EXPECT_TRUE(ref::contains(around_zero.sine, sine.get())) << angle;
    EXPECT_TRUE(ref::contains(around_zero.cosine, cosine.get())) << angle;
  }
  // A NaN operand is a caller's error here, unlike in interval_sin_cos_turns, which returns an
  // empty result.
  EXPECT_THAT(
      [] {
        interval_sin_cos_series({std::nan(""), 0.0});
      },
      veltrane::test::ThrowsInternalError("sine cosine series operand"));
}

TEST(IntervalQuadrantRotate, RotatesByQuarterTurnsAndChecksNegatedOperands) {
  const SinCos pair{{0.25, 0.5}, {0.75, 1.0}};
  // One quarter turn gives (cosine, -sine), two give (-sine, -cosine), three give (-cosine, sine).
  // Negation also swaps the ends: [0.25, 0.5] becomes [-0.5, -0.25]. Quadrants count modulo 4 for
  // negative numbers too, so -1 acts as 3, and 6 acts as 2.
  const struct {
    std::int64_t quadrant;
    SinCos expected;
  } cases[] = {
      {0, pair},
      {1, {{0.75, 1.0}, {-0.5, -0.25}}},
      {2, {{-0.5, -0.25}, {-1.0, -0.75}}},
      {3, {{-1.0, -0.75}, {0.25, 0.5}}},
      {-1, {{-1.0, -0.75}, {0.25, 0.5}}},
      {6, {{-0.5, -0.25}, {-1.0, -0.75}}},
  };
  for (const auto& c : cases) {
    const SinCos rotated = interval_quadrant_rotate(pair, c.quadrant);
    EXPECT_TRUE(same_bits(rotated.sine, c.expected.sine)) << c.quadrant;
    EXPECT_TRUE(same_bits(rotated.cosine, c.expected.cosine)) << c.quadrant;
  }
  const SinCos bad_sine{{1.0, 0.0}, {0.0, 1.0}};
  const SinCos bad_cosine{{0.0, 1.0}, {0.0, kTrigInf}};
  // Only operands that are negated get checked. A reversed sine passes through quadrants 0 and 3,
  // which use it as it stands, and an infinite cosine passes through quadrant 1.
  EXPECT_NO_THROW(interval_quadrant_rotate(bad_sine, 0));
  EXPECT_NO_THROW(interval_quadrant_rotate(bad_sine, 3));
  EXPECT_NO_THROW(interval_quadrant_rotate(bad_cosine, 1));
  const auto negation_fault =
      veltrane::test::ThrowsInternalError("negated enclosure is finite and ordered");
  EXPECT_THAT([&] { interval_quadrant_rotate(bad_sine, 1); }, negation_fault);
  EXPECT_THAT([&] { interval_quadrant_rotate(bad_sine, 2); }, negation_fault);
  EXPECT_THAT([&] { interval_quadrant_rotate(bad_cosine, 2); }, negation_fault);
  EXPECT_THAT([&] { interval_quadrant_rotate(bad_cosine, 3); }, negation_fault);
}

TEST(IntervalSinCos, AllocatesNothing) {
  veltrane::test::AllocationCounter counter;
  for (int i = 0; i < 50; ++i) {
    (void)interval_sin_cos_turns({0.01 * i, 0.01 * i + 1e-6});
    (void)interval_sin_cos_ratio(i, 97);
  }
  EXPECT_TRUE(counter.untouched());
}

}  // namespace
}  // namespace veltrane::interval
