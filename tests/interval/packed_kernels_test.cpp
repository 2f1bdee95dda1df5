/*
 * Runs the packed enclosure kernels at the scalar and vector levels and demands the same bits from
 * both, then checks the results against exact rational arithmetic. Fixed seeds build the random
 * lanes, so a failing pattern comes back on the next run. The kernels write their result into the
 * last argument, which is also an input, so each comparison starts from fresh copies of the same
 * target. Further tests pin the rules for zero scalars, infinite weights, unequal lengths, level
 * selection and allocation.
 */
#include "core/interval/packed_kernels.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/interval/packed_lanes.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/interval/reference.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::interval {
namespace {

using ref::exact;
using ref::same_bits;

constexpr double kPackedInf = std::numeric_limits<double>::infinity();
constexpr double kPackedMax = std::numeric_limits<double>::max();
constexpr double kPackedTiny = std::numeric_limits<double>::denorm_min();
const double kPackedNan = std::nan("");
constexpr std::uint8_t kScalar = 0;
constexpr std::uint8_t kVector = 1;
// Empty, odd and even lengths make loops that take several lanes at a time run with and without a
// remainder; 13 leaves one lane over for steps of two or four.
constexpr std::array<std::size_t, 7> kLengths{0, 1, 3, 4, 5, 8, 13};

using Lanes = std::vector<Enclosure>;

// Lane patterns that the vector kernels must hand back to the scalar kernel or
// reproduce exactly: ordinary values, exact zeros of both signs, infinite and
// NaN ends, inverted pairs, values whose products overflow, subnormals.
Enclosure pattern_lane(int kind, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  // Both draws come before the switch, so a lane uses up the same random values whatever its kind.
  const double x = unit(rng);
  const double y = unit(rng);
  const double lo = std::min(x, y);
  const double hi = std::max(x, y);
  switch (kind) {
    case 0:
      return {lo, hi};
    case 1:
      return {0.0, 0.0};
    case 2:
      return {-0.0, 0.0};
    case 3:
      return {0.0, hi + 1.0};
    case 4:
      return {-kPackedInf, kPackedInf};
    case 5:
      return {lo, kPackedInf};
    case 6:
      return {kPackedInf, kPackedInf};
    case 7:
      return {hi, lo - 1e-3};  // inverted
    case 8:
      // The upper factor is at least 1, so the ends stay in order and the product of two such
      // upper ends overflows.
      return {1e300 * lo, 1e300 * (hi + 2.0)};
    case 9:
      return {kPackedTiny, 3e-310};
    case 10:
      return {-1e-310, -kPackedTiny};
    case 11:
      return {kPackedNan, hi};
    case 12:
      return {kPackedMax, kPackedMax};
    case 13:
      return {hi, std::nextafter(hi, -kPackedInf)};  // inverted by one step
    default:
      // Kind 14. Two negative draws give an inverted lane: lo = -0.5 and hi = -0.25 become
      // {-0.0005, -25000}.
      return {lo * 1e-3, hi * 1e5};
  }
}

// A table of lane mixes: all ordinary lanes, one special kind spread through
// ordinary lanes, or every kind at random.
std::vector<Lanes> lane_table(std::size_t length, std::uint64_t seed) {
  std::vector<Lanes> table;
  std::mt19937_64 rng(seed);
  // Seventeen values of special with three variants each make 51 mixes. Both -1 and 0 leave every
  // lane ordinary.
  for (int special = -1; special <= 15; ++special) {
    for (int variant = 0; variant < 3; ++variant) {
      Lanes lanes(length);
      for (std::size_t k = 0; k < length; ++k) {
        int kind = 0;
        // The special kind lands in about one lane in two, three or four as variant goes from 0 to
        // 2.
        if (special >= 0 && (rng() % (variant + 2)) == 0) kind = special;
        // 15 is not a kind of its own: it replaces the choice above with a draw from 0 to 14.
        if (special == 15) kind = static_cast<int>(rng() % 15);
        lanes[k] = pattern_lane(kind, rng);
      }
      table.push_back(lanes);
    }
  }
  return table;
}

std::vector<Enclosure> scalar_table() {
  // The multipliers include exact zeros, a NaN end and an inverted pair; 1e200 times the upper end
  // of a kind 8 lane overflows.
  return {{0.5, 0.75},
          {-2.0, 3.0},
          {1e-3, 1e-3},
          {0.0, 0.0},
          {-0.0, 0.0},
          {0.0, 2.0},
          {1e200, 1e201},
          {kPackedTiny, kPackedTiny},
          {-kPackedInf, kPackedInf},
          {1.0, kPackedInf},
          {kPackedNan, 1.0},
          {3.0, 2.0}};
}

std::string describe(const Lanes& lanes) {
  // Bit patterns show what decimal output can hide, such as the payload of a NaN.
  std::string text;
  for (const Enclosure& e : lanes)
    text += "[" + ref::hex_bits(e.lower) + "," + ref::hex_bits(e.upper) + "] ";
  return text;
}

void expect_same_bits(const Lanes& vector, const Lanes& scalar, const std::string& what) {
  // A size mismatch returns from this helper alone, before a lane is read past the end; the
  // calling test goes on.
  ASSERT_EQ(vector.size(), scalar.size());
  for (std::size_t k = 0; k < vector.size(); ++k) {
    EXPECT_TRUE(same_bits(vector[k], scalar[k]))
        << what << " lane " << k << ": vector " << vector[k] << " scalar " << scalar[k];
  }
}

bool avx2_present() { return lanes::avx2_usable(); }

TEST(PackedKernels, VectorFormsGiveTheScalarBitsForEveryLanePattern) {
  if (!avx2_present()) GTEST_SKIP() << "no AVX2 on this processor";
  std::uint64_t seed = 1;
  for (std::size_t length : kLengths) {
    const std::vector<Lanes> sources = lane_table(length, ++seed);
    const std::vector<Lanes> targets = lane_table(length, ++seed);
    for (std::size_t p = 0; p < sources.size(); ++p) {
      const Lanes& src = sources[p];
      // The table has 51 entries, and neither 7 nor 5 shares a factor with 51, so each target
      // serves once as dst and once as other. Pattern 10, for example, takes targets 70 % 51 = 19
      // and 53 % 51 = 2.
      const Lanes& dst = targets[(p * 7) % targets.size()];
      const Lanes& other = targets[(p * 5 + 3) % targets.size()];
      const std::string what = "length " + std::to_string(length) + " pattern " +
                               std::to_string(p) + " src " + describe(src) + " dst " +
                               describe(dst);
      for (const Enclosure& s : scalar_table()) {
        Lanes scalar = dst, vector = dst;
        packed_multiply_accumulate(kScalar, s, src, scalar);
        packed_multiply_accumulate(kVector, s, src, vector);
        expect_same_bits(vector, scalar, "multiply-accumulate " + what);

        scalar = dst, vector = dst;
        packed_horner_step(kScalar, s, src, scalar);
        packed_horner_step(kVector, s, src, vector);
        expect_same_bits(vector, scalar, "horner " + what);

        scalar = dst, vector = dst;
        // The weight is a single double, so only the upper end of s is used; it brings 0, 1e201
        // and infinity among others.
        packed_symmetric_accumulate(kScalar, s.upper, src, other, scalar);
        packed_symmetric_accumulate(kVector, s.upper, src, other, vector);
        expect_same_bits(vector, scalar, "symmetric " + what);
      }
      Lanes scalar = dst, vector = dst;
      // The multipoint step takes no level, so its scalar form is called directly on the raw
      // doubles. The length passed counts enclosures, not doubles.
      lanes::horner_step_multipoint_scalar(reinterpret_cast<const double*>(other.data()),
                                           reinterpret_cast<const double*>(src.data()),
                                           reinterpret_cast<double*>(scalar.data()), length);
      packed_horner_step_multipoint(other, src, vector);
      expect_same_bits(vector, scalar, "multipoint " + what);
    }
  }
}

// Every corner of the inputs gives an exact value that the result contains:
// each kernel is affine in every input end, so the corners bound its range.
TEST(PackedKernels, ResultsContainTheExactValuesAtEveryCorner) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  auto random_lane = [&] {
    const double scale = std::ldexp(1.0, static_cast<int>(rng() % 40) - 20);
    const double x = unit(rng) * scale, y = unit(rng) * scale;
    return Enclosure{std::min(x, y), std::max(x, y)};
  };
  for (std::uint8_t level : {kScalar, kVector}) {
    for (int round = 0; round < 200; ++round) {
      const std::size_t length = 1 + rng() % 9;
      Lanes src(length), dst(length), other(length);
      for (std::size_t k = 0; k < length; ++k) {
        src[k] = random_lane();
        dst[k] = random_lane();
        other[k] = random_lane();
      }
      const Enclosure s = random_lane();
      const double w = unit(rng) * 3.0;
      Lanes mac = dst, horner = dst, symmetric = dst, multipoint = dst;
      packed_multiply_accumulate(level, s, src, mac);
      packed_horner_step(level, s, src, horner);
      packed_symmetric_accumulate(level, w, src, other, symmetric);
      packed_horner_step_multipoint(other, src, multipoint);
      for (std::size_t k = 0; k < length; ++k) {
        for (double d : {dst[k].lower, dst[k].upper}) {
          for (double x : {src[k].lower, src[k].upper}) {
            for (double sv : {s.lower, s.upper}) {
              // The expected values are rationals without rounding, so an end that falls short of
              // a corner by a single step is caught. With d = 1, sv = 2 and x = 3 the accumulate
              // must contain 7 and the Horner step 5.
              EXPECT_TRUE(ref::contains(mac[k], exact(d) + exact(sv) * exact(x))) << mac[k];
              EXPECT_TRUE(ref::contains(horner[k], exact(d) * exact(sv) + exact(x))) << horner[k];
            }
            for (double o : {other[k].lower, other[k].upper}) {
              // The weight multiplies the sum of both sources. It may be negative, which swaps the
              // ends that give the lower bound.
              EXPECT_TRUE(ref::contains(symmetric[k], exact(d) + exact(w) * (exact(x) + exact(o))))
                  << symmetric[k];
              EXPECT_TRUE(ref::contains(multipoint[k], exact(d) * exact(o) + exact(x)))
                  << multipoint[k];
            }
          }
        }
      }
    }
  }
}

TEST(PackedKernels, ZeroScalarsFollowTheirRules) {
  const Lanes src{{1.0, 2.0}, {3.0, 1.0}, {-kPackedInf, kPackedInf}, {0.0, 0.0}, {kPackedNan, 1.0}};
  const Lanes dst{{0.5, 0.5}, {0.0, 0.0}, {-1.0, 1.0}, {2.0, 3.0}, {1.0, 2.0}};
  for (std::uint8_t level : {kScalar, kVector}) {
    for (const Enclosure zero : {Enclosure{0.0, 0.0}, Enclosure{-0.0, 0.0}}) {
      Lanes mac = dst;
      // Some source lanes have infinite or NaN ends, where plain arithmetic would turn the product
      // with zero into NaN and spoil dst.
      packed_multiply_accumulate(level, zero, src, mac);
      expect_same_bits(mac, dst, "multiply-accumulate by zero leaves dst");

      Lanes horner = dst;
      packed_horner_step(level, zero, src, horner);
      expect_same_bits(horner, src, "horner step at zero copies src");
    }
    Lanes symmetric = dst;
    packed_symmetric_accumulate(level, 0.0, src, src, symmetric);
    expect_same_bits(symmetric, dst, "symmetric accumulate with w = 0 leaves dst");
  }
}

TEST(PackedKernels, ExactlyZeroTargetsTakeTheProductWithoutFurtherWidening) {
  const Enclosure s{0.1, 0.3};
  const Lanes src{{1.0, 2.0}, {-3.0, 0.5}, {1e-300, 1e-299}, {7.0, 7.0}, {2.0, 9.0}};
  for (std::uint8_t level : {kScalar, kVector}) {
    Lanes dst(src.size(), Enclosure{0.0, 0.0});
    dst[1] = {-0.0, 0.0};
    packed_multiply_accumulate(level, s, src, dst);
    for (std::size_t k = 0; k < src.size(); ++k) {
      // Adding to an exact zero loses nothing, so dst must hold the outward product itself, with
      // no second outward step. The target {-0.0, 0.0} counts as zero too.
      EXPECT_TRUE(same_bits(dst[k], interval_mul_outward(s, src[k]))) << k;
    }
  }
}

TEST(PackedKernels, ZeroSumTimesAnInfiniteWeightIsTheWholeLine) {
  const Lanes a{{0.0, 0.0}, {1.0, 2.0}, {0.0, 0.0}, {0.0, 0.0}};
  const Lanes b{{-0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}};
  for (std::uint8_t level : {kScalar, kVector}) {
    Lanes finite{{1.0, 2.0}, {1.0, 2.0}, {1.0, 2.0}, {1.0, 2.0}};
    packed_symmetric_accumulate(level, 2.5, a, b, finite);
    EXPECT_TRUE(same_bits(finite[0], Enclosure{1.0, 2.0}));
    Lanes infinite = finite;
    // IEEE arithmetic makes zero times infinity a NaN, which would bound nothing, so the kernel
    // must answer with the whole line.
    packed_symmetric_accumulate(level, kPackedInf, a, b, infinite);
    EXPECT_TRUE(same_bits(infinite[0], kWholeLine));
    Lanes not_a_number = finite;
    packed_symmetric_accumulate(level, kPackedNan, a, b, not_a_number);
    EXPECT_TRUE(same_bits(not_a_number[2], kWholeLine));
  }
}

TEST(PackedKernels, UnequalLengthsAreACallerFault) {
  const Lanes three(3, Enclosure{1.0, 1.0});
  Lanes four(4, Enclosure{1.0, 1.0});
  const auto fault = test::ThrowsInternalError("packed enclosure arrays have equal lengths");
  for (std::uint8_t level : {kScalar, kVector}) {
    // A zero scalar needs no arithmetic on the lanes, yet the length check must still come first.
    EXPECT_THAT([&] { packed_horner_step(level, {0.0, 0.0}, three, four); }, fault);
    EXPECT_THAT([&] { packed_horner_step(level, {1.0, 2.0}, three, four); }, fault);
    EXPECT_THAT([&] { packed_multiply_accumulate(level, {0.0, 0.0}, three, four); }, fault);
    EXPECT_THAT([&] { packed_symmetric_accumulate(level, 1.0, three, four, four); }, fault);
    EXPECT_THAT([&] { packed_symmetric_accumulate(level, 1.0, four, three, four); }, fault);
  }
  EXPECT_THAT([&] { packed_horner_step_multipoint(three, four, four); }, fault);
  EXPECT_THAT([&] { packed_horner_step_multipoint(four, three, four); }, fault);
}

TEST(PackedKernels, LevelFollowsTheProcessorAndItsLimit) {
  const cpu::VectorLevel detected = cpu::detected_vector_level();
  const std::uint8_t expected = detected < cpu::VectorLevel::Avx2       ? 0
                                : detected >= cpu::VectorLevel::Avx512f ? 2
                                                                        : 1;
  EXPECT_EQ(packed_kernel_level(), expected);
  // The named object keeps the limit for the rest of the test. Avx lies below Avx2, so the level
  // must drop to 0 on any processor, which means the first call must not fix the answer.
  cpu::ScopedVectorLevelLimit limit(cpu::VectorLevel::Avx);
  EXPECT_EQ(packed_kernel_level(), 0);
}

TEST(PackedKernels, CallsAllocateNothing) {
  Lanes src(13, Enclosure{1.0, 2.0}), dst(13, Enclosure{-1.0, 1.0}), x(13, Enclosure{0.5, 0.5});
  src[5] = kWholeLine;
  // The vectors are built before the counter, so their own allocations do not count.
  test::AllocationCounter counter;
  for (std::uint8_t level : {kScalar, kVector}) {
    packed_multiply_accumulate(level, {0.5, 1.0}, src, dst);
    packed_horner_step(level, {0.5, 1.0}, src, dst);
    packed_symmetric_accumulate(level, 0.25, src, x, dst);
  }
  packed_horner_step_multipoint(x, src, dst);
  EXPECT_TRUE(counter.untouched());
}

}  // namespace
}  // namespace veltrane::interval
