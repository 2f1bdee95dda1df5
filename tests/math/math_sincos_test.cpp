// The shared sin and cos give, element by element, exactly the bits of sin
// and cos on every instruction set the processor has: over the tables of
// the other block forms and sin's own, random inputs from a fixed seed, every
// tail length, and with the input shared with either output; and the
// cosine, and the sine and cosine together, of angles within a turn give
// the bits of sin and cos.
#include "core/math/math_sincos.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "math_inputs.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/support/sanitizers.hpp"

namespace veltrane::math {
namespace {

#ifdef VT_TEST_SANITIZED
// Computes expected values one element at a time with sin and cos, then runs the block functions
// over the same inputs for each instruction set from sincos_isas and compares the bits with
// sincos_same_bits. After the full arrays come short slices, checked against the matching slices
// of the expected arrays, so that a result may not depend on an element's lane or on the length of
// the call. The in-turn functions get their own inputs, since they throw outside [0, 7].
// ASSERT_TRUE ends a test at its first mismatch.
constexpr std::size_t kSincosRandomPerClass = std::size_t{1} << 14;
#else
// The in-turn tests also derive the offset of their short slices from this count, so changing it
// moves those slices.
constexpr std::size_t kSincosRandomPerClass = std::size_t{1} << 18;
#endif

// Scalar and Sse2 are always listed; the wider sets are added only when the processor reports
// them, because running their instructions elsewhere would fault. The comparisons rely on
// VectorLevel being ordered from narrow to wide.
std::vector<MathIsa> sincos_isas() {
  std::vector<MathIsa> out{MathIsa::Scalar, MathIsa::Sse2};
  const cpu::VectorLevel level = cpu::detected_vector_level();
  if (level >= cpu::VectorLevel::Avx2) out.push_back(MathIsa::Avx2);
  if (level >= cpu::VectorLevel::Avx512f) out.push_back(MathIsa::Avx512);
  return out;
}

std::vector<double> sincos_inputs() {
  std::vector<double> out = testing::table_f64();
  for (const double x : testing::table_turns()) out.push_back(x);
  // Near multiples of pi/2 within a few ulps suffices for inputs here.
  for (const double x : testing::table_radians([](double k) { return k * 1.5707963267948966; })) {
    out.push_back(x);
  }
  std::mt19937_64 random(20261230);
  // Every draw advances the one shared engine, so adding or reordering a loop below changes all
  // the random inputs after it.
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  for (std::size_t i = 0; i < kSincosRandomPerClass; ++i) out.push_back(uniform(-4.0, 4.0));
  for (std::size_t i = 0; i < kSincosRandomPerClass; ++i) out.push_back(uniform(-1e5, 1e5));
  // Random bits taken as a double reach every exponent, both signs, infinities and NaNs. About one
  // pattern in 2048 has the all-ones exponent, some 128 of the 2^18.
  for (std::size_t i = 0; i < kSincosRandomPerClass; ++i)
    out.push_back(std::bit_cast<double>(random()));
  // Past the short reduction, with ordinary lanes beside.
  for (std::size_t i = 0; i < kSincosRandomPerClass / 4; ++i) {
    // Alternating large and small angles puts both kinds in one vector group, so handling the
    // large lanes must leave their neighbours' bits alone.
    out.push_back(uniform(-0x1p24, 0x1p24));
    out.push_back(uniform(-4.0, 4.0));
  }
  return out;
}

::testing::AssertionResult sincos_same_bits(const std::vector<double>& in,
                                            const std::vector<double>& expected,
                                            const std::vector<double>& actual,
                                            const std::string& what) {
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Comparing bytes tells -0.0 from 0.0 and lets equal NaNs match, where == would do neither.
    if (std::memcmp(&expected[i], &actual[i], sizeof(double)) != 0) {
      return ::testing::AssertionFailure()
             << what << ": element " << i << " of " << in.size() << ", input " << std::hexfloat
             << in[i] << ": " << actual[i] << ", expected " << expected[i];
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(MathSincos, EveryInstructionSetGivesTheBitsOfSinAndCos) {
  const std::vector<double> in = sincos_inputs();
  std::vector<double> sines(in.size());
  std::vector<double> cosines(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    sines[i] = sin(in[i]);
    cosines[i] = cos(in[i]);
  }
  for (const MathIsa isa : sincos_isas()) {
    std::vector<double> s(in.size());
    std::vector<double> c(in.size());
    sincos_block(isa, in, s, c);
    const std::string what = std::string("sincos on ") + math_isa_name(isa);
    ASSERT_TRUE(sincos_same_bits(in, sines, s, what + ", sines"));
    ASSERT_TRUE(sincos_same_bits(in, cosines, c, what + ", cosines"));
  }
}

TEST(MathSincos, SlowlyMovingArgumentsGiveTheBitsOfSinAndCos) {
  const std::vector<double> in = testing::table_slow_trig();
  std::vector<double> sines(in.size());
  std::vector<double> cosines(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    sines[i] = sin(in[i]);
    cosines[i] = cos(in[i]);
  }
  for (const MathIsa isa : sincos_isas()) {
    const std::string what = std::string("sincos on ") + math_isa_name(isa);
    std::vector<double> s(in.size());
    std::vector<double> c(in.size());
    sincos_block(isa, in, s, c);
    ASSERT_TRUE(sincos_same_bits(in, sines, s, what + ", sines"));
    ASSERT_TRUE(sincos_same_bits(in, cosines, c, what + ", cosines"));
    // The offsets are multiples of 131, which is odd, so the 64 starts fall on every position
    // within a group of eight. Lengths 0 to 19 leave every possible remainder for groups of two,
    // four and eight. The last slice ends at 63 * 131 + 19 = 8272, so the table needs at least
    // that many elements.
    for (std::size_t start = 0; start < 64; ++start) {
      for (std::size_t length = 0; length <= 19; ++length) {
        const std::size_t from = start * 131;
        const std::vector<double> part(in.begin() + from, in.begin() + from + length);
        std::vector<double> ps(length);
        std::vector<double> pc(length);
        sincos_block(isa, part, ps, pc);
        const std::string where =
            what + ", offset " + std::to_string(from) + ", length " + std::to_string(length);
        ASSERT_TRUE(sincos_same_bits(
            part, std::vector<double>(sines.begin() + from, sines.begin() + from + length), ps,
            where + ", sines"));
        ASSERT_TRUE(sincos_same_bits(
            part, std::vector<double>(cosines.begin() + from, cosines.begin() + from + length), pc,
            where + ", cosines"));
      }
    }
  }
}

TEST(MathSincos, TailsAndSharedSpansGiveTheBitsOfSinAndCos) {
  const std::vector<double> table = testing::table_radians([](double k) { return k * 1.5; });
  for (const MathIsa isa : sincos_isas()) {
    for (std::size_t length = 0; length <= 19; ++length) {
      // The slice needs a table of at least 5019 elements. in stays unmodified, as it supplies
      // both the expected values and the inputs shown in a failure.
      const std::vector<double> in(table.begin() + 5000, table.begin() + 5000 + length);
      std::vector<double> sines(length);
      std::vector<double> cosines(length);
      for (std::size_t i = 0; i < length; ++i) {
        sines[i] = sin(in[i]);
        cosines[i] = cos(in[i]);
      }
      const std::string what =
          std::string(math_isa_name(isa)) + ", length " + std::to_string(length);
      std::vector<double> shared = in;
      std::vector<double> other(length);
      // The sines overwrite the input here, so a block that stored them before it had finished
      // reading the angles for the cosines would fail the second comparison.
      sincos_block(isa, shared, shared, other);
      ASSERT_TRUE(sincos_same_bits(in, sines, shared, what + ", sines in place"));
      ASSERT_TRUE(sincos_same_bits(in, cosines, other, what + ", cosines beside"));
      // The previous call left sines in shared, so the angles must be restored before the roles
      // are swapped.
      shared = in;
      sincos_block(isa, shared, other, shared);
      ASSERT_TRUE(sincos_same_bits(in, sines, other, what + ", sines beside"));
      ASSERT_TRUE(sincos_same_bits(in, cosines, shared, what + ", cosines in place"));
    }
  }
  std::vector<double> three(3);
  std::vector<double> two(2);
  // The cosine output is one element shorter than the input, and the call must throw.
  EXPECT_THROW(sincos_block(MathIsa::Scalar, three, three, two), std::exception);
}

// Angles within a turn: a dense sweep of [0, 7] in order (neighbours share
// a quadrant, as a slowly moving phase's do, and every group's mix of
// quadrants at the boundaries comes up), the doubles nearest each multiple
// of pi/4 (where the quadrant changes and where the remainder is smallest),
// both zeros, the ends, and random angles in an order that mixes quadrants.
std::vector<double> cos_in_turn_inputs() {
  std::vector<double> out{0.0, -0.0, 7.0, std::nextafter(7.0, 0.0), 0x1p-1074, 0x1p-26};
  constexpr std::size_t kSweep = std::size_t{1} << 20;
  // 7 * i and the division by 2^20 are both exact, so the points are evenly spaced and the last is
  // 7.0 itself. Around 235,000 consecutive points fall in each full quadrant.
  for (std::size_t i = 0; i <= kSweep; ++i) out.push_back(7.0 * static_cast<double>(i) / kSweep);
  for (int k = 0; k <= 8; ++k) {
    const double centre = k * 0.78539816339744831;
    double below = centre;
    double above = centre;
    // For k = 0, below cannot leave zero, so that side adds 4096 zeros while above climbs through
    // the smallest subnormals. The centre itself is not added.
    for (int step = 0; step < 4096; ++step) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 8.0);
      // One value outside [0, 7] would make the block functions throw for the whole array, so both
      // sides are filtered.
      if (below >= 0) out.push_back(below);
      if (above <= 7) out.push_back(above);
    }
  }
  std::mt19937_64 random(20261231);
  std::uniform_real_distribution<double> uniform(0.0, 7.0);
  for (std::size_t i = 0; i < kSincosRandomPerClass; ++i) out.push_back(uniform(random));
  // Groups with one lane at zero and the others in later quadrants.
  for (std::size_t i = 0; i < 64; ++i) {
    out.push_back(uniform(random));
    // Every second element is a zero of alternating sign, so four neighbours in this stretch hold
    // two random angles, one 0.0 and one -0.0. The negative zero must pass the range check and
    // keep its sign in the sine.
    out.push_back(i % 2 == 0 ? 0.0 : -0.0);
  }
  return out;
}

TEST(MathSincos, CosWithinATurnGivesTheBitsOfCos) {
  const std::vector<double> in = cos_in_turn_inputs();
  std::vector<double> expected(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) expected[i] = cos(in[i]);
  for (const MathIsa isa : sincos_isas()) {
    const std::string what = std::string("cos within a turn on ") + math_isa_name(isa);
    std::vector<double> out(in.size());
    cos_in_turn_block(isa, in, out);
    ASSERT_TRUE(sincos_same_bits(in, expected, out, what));
    // Every tail length at an offset a group would not start at, and in place.
    for (std::size_t length = 0; length <= 19; ++length) {
      // With 2^18 random values this is 393217, an odd index inside the sweep, at an angle near
      // 2.6; with 2^14 it is 24577, near 0.16.
      const std::size_t from = 3 * kSincosRandomPerClass / 2 + 1;
      std::vector<double> part(in.begin() + from, in.begin() + from + length);
      // The call overwrites part, so the angles are kept for the failure message.
      const std::vector<double> original = part;
      cos_in_turn_block(isa, part, part);
      ASSERT_TRUE(sincos_same_bits(
          original, std::vector<double>(expected.begin() + from, expected.begin() + from + length),
          part, what + ", in place, length " + std::to_string(length)));
    }
  }
  // The valid 1.0 comes first, so a range check that looked only at the first element would miss
  // 7.5.
  std::vector<double> outside{1.0, 7.5};
  EXPECT_THROW(cos_in_turn_block(MathIsa::Scalar, outside, outside), std::exception);
  std::vector<double> negative{-1.0};
  EXPECT_THROW(cos_in_turn_block(MathIsa::Scalar, negative, negative), std::exception);
}

TEST(MathSincos, SinAndCosWithinATurnGiveTheBitsOfSinAndCos) {
  const std::vector<double> in = cos_in_turn_inputs();
  std::vector<double> sines(in.size());
  std::vector<double> cosines(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    sines[i] = sin(in[i]);
    cosines[i] = cos(in[i]);
  }
  for (const MathIsa isa : sincos_isas()) {
    const std::string what = std::string("sincos within a turn on ") + math_isa_name(isa);
    std::vector<double> s(in.size());
    std::vector<double> c(in.size());
    sincos_in_turn_block(isa, in, s, c);
    ASSERT_TRUE(sincos_same_bits(in, sines, s, what + ", sines"));
    ASSERT_TRUE(sincos_same_bits(in, cosines, c, what + ", cosines"));
    // Every tail length at an offset a group would not start at, with the
    // input shared with either output.
    for (std::size_t length = 0; length <= 19; ++length) {
      const std::size_t from = 3 * kSincosRandomPerClass / 2 + 1;
      const std::vector<double> part(in.begin() + from, in.begin() + from + length);
      // The expected slices come from the full arrays, so each short call must reproduce the bits
      // its angles have in the long one.
      const std::vector<double> want_s(sines.begin() + from, sines.begin() + from + length);
      const std::vector<double> want_c(cosines.begin() + from, cosines.begin() + from + length);
      const std::string where = what + ", length " + std::to_string(length);
      std::vector<double> shared = part;
      std::vector<double> other(length);
      sincos_in_turn_block(isa, shared, shared, other);
      ASSERT_TRUE(sincos_same_bits(part, want_s, shared, where + ", sines in place"));
      ASSERT_TRUE(sincos_same_bits(part, want_c, other, where + ", cosines beside"));
      // The sines replaced the angles in the call above; without this copy the second call would
      // take sines as its input.
      shared = part;
      sincos_in_turn_block(isa, shared, other, shared);
      ASSERT_TRUE(sincos_same_bits(part, want_s, other, where + ", sines beside"));
      ASSERT_TRUE(sincos_same_bits(part, want_c, shared, where + ", cosines in place"));
    }
  }
  std::vector<double> outside{1.0, 7.5};
  std::vector<double> two(2);
  // All three spans have two elements, so only the angle 7.5 can be the reason to throw.
  EXPECT_THROW(sincos_in_turn_block(MathIsa::Scalar, outside, outside, two), std::exception);
  std::vector<double> negative{-1.0};
  EXPECT_THROW(sincos_in_turn_block(MathIsa::Avx2, negative, negative, negative), std::exception);
  std::vector<double> one(1);
  // Here the lengths differ instead: two angles, but room for only one cosine.
  EXPECT_THROW(sincos_in_turn_block(MathIsa::Scalar, two, two, one), std::exception);
}

}  // namespace
}  // namespace veltrane::math
