/*
 * Compares the numeric helpers with answers obtained independently: literal tables for casts and
 * bit patterns, int arithmetic for 8-bit operands, 128-bit arithmetic for 64-bit ones, and
 * std::nextafter for neighbouring floats. The tests stand alone and share just the NaN and
 * infinity constants. Where == would mislead, because NaN differs from itself and -0.0 equals 0.0,
 * the checks go through std::isnan or bits_of instead.
 */
#include "core/base/numeric.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace veltrane::base {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SaturatingCast, ToSignedAndUnsigned) {
  struct Case {
    double value;
    std::int32_t as_i32;
    std::uint32_t as_u32;
    std::int64_t as_i64;
  };
  // Casts truncate toward zero, turn NaN into 0 and pin anything outside the target to its nearest
  // limit. So -1.9 gives -1, 0 and -1, and 4294967296.0 (2^32) gives both 32-bit maxima but fits
  // std::int64_t exactly. 9223372036854775808.0 is 2^63, one past the signed maximum, and has to
  // saturate.
  const Case cases[] = {
      {0.0, 0, 0, 0},
      {-0.0, 0, 0, 0},
      {kNan, 0, 0, 0},
      {-kNan, 0, 0, 0},
      {1.9, 1, 1, 1},
      {-1.9, -1, 0, -1},
      {2147483647.0, 2147483647, 2147483647u, 2147483647},
      {2147483647.5, 2147483647, 2147483647u, 2147483647},
      {2147483648.0, 2147483647, 2147483648u, 2147483648},
      {-2147483648.0, -2147483647 - 1, 0, -2147483648LL},
      {-2147483649.0, -2147483647 - 1, 0, -2147483649LL},
      {4294967295.0, 2147483647, 4294967295u, 4294967295LL},
      {4294967296.0, 2147483647, 4294967295u, 4294967296LL},
      {9223372036854775808.0, 2147483647, 4294967295u, std::numeric_limits<std::int64_t>::max()},
      {-9223372036854775808.0, -2147483647 - 1, 0, std::numeric_limits<std::int64_t>::min()},
      {kInf, 2147483647, 4294967295u, std::numeric_limits<std::int64_t>::max()},
      {-kInf, -2147483647 - 1, 0, std::numeric_limits<std::int64_t>::min()},
      {1e300, 2147483647, 4294967295u, std::numeric_limits<std::int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(saturating_cast<std::int32_t>(c.value), c.as_i32);
    EXPECT_EQ(saturating_cast<std::uint32_t>(c.value), c.as_u32);
    EXPECT_EQ(saturating_cast<std::int64_t>(c.value), c.as_i64);
  }
  // binary32: the largest float below 2^31 converts exactly; 2^31 saturates.
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483520.0f), 2147483520);
  EXPECT_EQ(saturating_cast<std::int32_t>(2147483648.0f), 2147483647);
  // The std::uint64_t maximum has no float of its own: converted, it rounds up to 2^64. A bound
  // test that let 2^64 through as equal to the maximum would then cast an unrepresentable value.
  EXPECT_EQ(saturating_cast<std::uint64_t>(18446744073709551616.0f),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturating_cast<std::uint8_t>(300.0f), 255);
  EXPECT_EQ(saturating_cast<std::int8_t>(-300.0f), -128);
}

// Every pair of 8-bit operands against the exact result clamped to the range.
template <class Int>
void expect_saturating_arithmetic_on_every_pair() {
  // Bounds and counters are int because an 8-bit counter could not pass the highest value and the
  // loops would not end. Being static, the bounds need no capture in the lambda, even though
  // std::clamp takes them by reference.
  static constexpr int lowest = std::numeric_limits<Int>::min();
  static constexpr int highest = std::numeric_limits<Int>::max();
  // An int holds the exact result: for std::uint8_t, 200 + 100 = 300 clamps to 255 and 3 - 5 = -2
  // clamps to 0; for std::int8_t, -100 - 100 = -200 clamps to -128.
  const auto clamped = [](int exact) {
    return static_cast<Int>(std::clamp(exact, lowest, highest));
  };
  for (int x = lowest; x <= highest; ++x) {
    for (int y = lowest; y <= highest; ++y) {
      const Int a = static_cast<Int>(x);
      const Int b = static_cast<Int>(y);
      // ASSERT leaves the helper at the first wrong pair, rather than printing up to 65536
      // failures, but the caller still goes on to its next type.
      ASSERT_EQ(saturating_add(a, b), clamped(x + y)) << x << " + " << y;
      ASSERT_EQ(saturating_sub(a, b), clamped(x - y)) << x << " - " << y;
      if constexpr (std::is_unsigned_v<Int>) {
        ASSERT_EQ(saturating_mul(a, b), clamped(x * y)) << x << " * " << y;
      }
    }
  }
}

TEST(SaturatingArithmetic, EveryEightBitPair) {
  expect_saturating_arithmetic_on_every_pair<std::uint8_t>();
  expect_saturating_arithmetic_on_every_pair<std::int8_t>();
}

// The widest types at their edges, against 128-bit arithmetic.
TEST(SaturatingArithmetic, SixtyFourBitEdges) {
  using Wide = __int128;
  static constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
  static constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
  static constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
  const auto clamp_u64 = [](Wide exact) {
    return static_cast<std::uint64_t>(std::clamp<Wide>(exact, 0, kU64Max));
  };
  const auto clamp_i64 = [](Wide exact) {
    return static_cast<std::int64_t>(std::clamp<Wide>(exact, kI64Min, kI64Max));
  };
  const std::uint64_t unsigned_values[] = {
      0, 1, 2, 0xFFFFFFFFu, 1ull << 32, 1ull << 63, kU64Max / 2, kU64Max / 3, kU64Max - 1, kU64Max};
  for (const std::uint64_t a : unsigned_values) {
    for (const std::uint64_t b : unsigned_values) {
      SCOPED_TRACE(testing::Message() << a << ", " << b);
      EXPECT_EQ(saturating_add(a, b), clamp_u64(Wide{a} + Wide{b}));
      EXPECT_EQ(saturating_sub(a, b), clamp_u64(Wide{a} - Wide{b}));
      // (2^64 - 1)^2 is above the signed 128-bit maximum of 2^127 - 1, so the product needs the
      // unsigned type. 2^32 * 2^32 = 2^64 just overflows, while 0xFFFFFFFF * 2^32 still fits.
      const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
      EXPECT_EQ(saturating_mul(a, b),
                product > kU64Max ? kU64Max : static_cast<std::uint64_t>(product));
    }
  }
  // With kI64Min on the right of a subtraction, 0 - kI64Min = 2^63 saturates while -1 - kI64Min =
  // 2^63 - 1 fits exactly, so an implementation that negated b first would go wrong here.
  const std::int64_t signed_values[] = {kI64Min, kI64Min + 1, -(1ll << 32), -1,     0,
                                        1,       1ll << 32,   kI64Max - 1,  kI64Max};
  for (const std::int64_t a : signed_values) {
    for (const std::int64_t b : signed_values) {
      SCOPED_TRACE(testing::Message() << a << ", " << b);
      EXPECT_EQ(saturating_add(a, b), clamp_i64(Wide{a} + Wide{b}));
      EXPECT_EQ(saturating_sub(a, b), clamp_i64(Wide{a} - Wide{b}));
    }
  }
  // 32-bit counters saturate at their own width.
  EXPECT_EQ(saturating_add<std::uint32_t>(0xFFFFFFF0u, 0x20u), 0xFFFFFFFFu);
  EXPECT_EQ(saturating_mul<std::uint32_t>(0x10000u, 0x10000u), 0xFFFFFFFFu);
  static_assert(saturating_add<std::uint64_t>(kU64Max, 1) == kU64Max);
}

TEST(NanExplicit, MinMaxClamp) {
  // Both argument orders matter: a plain a < b ? a : b gives 1.0 for (NaN, 1.0) but NaN for (1.0,
  // NaN), since an ordered comparison with NaN is false.
  EXPECT_TRUE(std::isnan(min_propagating_nan(kNan, 1.0)));
  EXPECT_TRUE(std::isnan(min_propagating_nan(1.0, kNan)));
  EXPECT_TRUE(std::isnan(max_propagating_nan(kNan, 1.0)));
  EXPECT_TRUE(std::isnan(max_propagating_nan(1.0, kNan)));
  EXPECT_EQ(min_propagating_nan(2.0, -3.0), -3.0);
  EXPECT_EQ(max_propagating_nan(2.0, -3.0), 2.0);

  EXPECT_EQ(min_ignoring_nan(kNan, 1.0), 1.0);
  EXPECT_EQ(min_ignoring_nan(1.0, kNan), 1.0);
  EXPECT_EQ(max_ignoring_nan(kNan, -1.0), -1.0);
  EXPECT_EQ(max_ignoring_nan(-1.0, kNan), -1.0);
  EXPECT_TRUE(std::isnan(min_ignoring_nan(kNan, kNan)));

  EXPECT_TRUE(std::isnan(clamp_propagating_nan(kNan, 0.0, 1.0)));
  EXPECT_EQ(clamp_propagating_nan(-kInf, 0.0, 1.0), 0.0);
  EXPECT_EQ(clamp_propagating_nan(kInf, 0.0, 1.0), 1.0);
  EXPECT_EQ(clamp_propagating_nan(0.25, 0.0, 1.0), 0.25);
  // The fallback replaces NaN alone; an ordinary out-of-range 2.0 still goes to the nearer bound,
  // 1.0, not to 0.5.
  EXPECT_EQ(clamp_or(kNan, 0.0, 1.0, 0.5), 0.5);
  EXPECT_EQ(clamp_or(2.0f, 0.0f, 1.0f, 0.5f), 1.0f);
}

TEST(BitPatterns, RoundTripAndKnownValues) {
  EXPECT_EQ(bits_of(1.0f), 0x3f800000u);
  EXPECT_EQ(bits_of(-0.0f), 0x80000000u);
  EXPECT_EQ(bits_of(1.0), 0x3ff0000000000000ull);
  EXPECT_EQ(float_from_bits(0x7f800000u), std::numeric_limits<float>::infinity());
  EXPECT_EQ(double_from_bits(0x0000000000000001ull), std::numeric_limits<double>::denorm_min());
  // A NaN's payload survives the round trip.
  EXPECT_EQ(bits_of(float_from_bits(0x7fc01234u)), 0x7fc01234u);
  EXPECT_EQ(bits_of(double_from_bits(0xfff8000000abcdefull)), 0xfff8000000abcdefull);
}

TEST(NextUpDown, AgainstNextafter) {
  const double doubles[] = {0.0,
                            -0.0,
                            1.0,
                            -1.0,
                            1e-310,
                            -1e-310,
                            1e308,
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::denorm_min(),
                            -std::numeric_limits<double>::denorm_min(),
                            0.1};
  for (double x : doubles) {
    SCOPED_TRACE(x);
    // Stepping up from the negative smallest subnormal gives -0.0, a sign that == would not
    // notice.
    EXPECT_EQ(bits_of(next_up(x)), bits_of(std::nextafter(x, kInf)));
    EXPECT_EQ(bits_of(next_down(x)), bits_of(std::nextafter(x, -kInf)));
    // Narrowing changes which cases are met: 1e-310 becomes 0.0f and 1e308 becomes infinity, so
    // the float half also steps down from infinity to the largest finite float.
    const float f = static_cast<float>(x);
    const float finf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(bits_of(next_up(f)), bits_of(std::nextafter(f, finf)));
    EXPECT_EQ(bits_of(next_down(f)), bits_of(std::nextafter(f, -finf)));
  }
  EXPECT_EQ(next_up(kInf), kInf);
  EXPECT_EQ(next_down(-kInf), -kInf);
  EXPECT_EQ(next_up(-kInf), -std::numeric_limits<double>::max());
  EXPECT_TRUE(std::isnan(next_up(kNan)));
  EXPECT_TRUE(std::isnan(next_down(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
}  // namespace veltrane::base
