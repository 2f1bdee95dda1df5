/*
 * Checks the noise generators against an independent reference. One 64-bit seed goes through
 * SplitMix64 to fill the four state words of xoshiro256++, and both implementations then run in
 * lockstep. State carries over from draw to draw, so a wrong update also shows up in later values.
 * The remaining tests pin how a draw becomes a float and how a seed control saturates and is
 * packed into a 64-bit seed.
 */
#include "core/synth/nodes/noise/noise_generators.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace veltrane::synth {
namespace {

// The published SplitMix64 and xoshiro256++ algorithms, written out again
// here so that the generator is checked against something other than itself.
struct ReferenceSplitMix {
  std::uint64_t x;
  std::uint64_t next() {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
};

// k has to stay within 1 to 63, because a shift by 64 is undefined; the callers use 23 and 45.
std::uint64_t rotate_left(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

struct ReferenceXoshiro {
  std::uint64_t s[4];
  explicit ReferenceXoshiro(std::uint64_t seed) {
    ReferenceSplitMix mix{seed};
    for (std::uint64_t& word : s) word = mix.next();
  }
  std::uint64_t next() {
    const std::uint64_t result = rotate_left(s[0] + s[3], 23) + s[0];
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotate_left(s[3], 45);
    return result;
  }
};

TEST(NoiseGenerators, SplitMixStartsWithTheKnownSequence) {
  std::uint64_t state = 0;
  // The well-known first output of SplitMix64 from seed 0.
  EXPECT_EQ(splitmix64_next(state), 0xE220A8397B1DCDAFull);
  for (const std::uint64_t seed : {0ull, 1ull, 7ull << 32, 0xFFFFFFFFFFFFFFFFull}) {
    ReferenceSplitMix reference{seed};
    std::uint64_t ours = seed;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(splitmix64_next(ours), reference.next()) << seed;
  }
}

TEST(NoiseGenerators, XoshiroMatchesThePublishedAlgorithm) {
  for (const std::uint64_t seed : {0ull, 1ull, (7ull << 32) | 42u, 0xDEADBEEFCAFEF00Dull}) {
    ReferenceXoshiro reference(seed);
    Xoshiro256 ours = xoshiro256_seeded(seed);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(xoshiro256pp_next(ours), reference.next()) << seed;
  }
}

TEST(NoiseGenerators, UniformDrawIsTheTop24BitsInMinusOneToOne) {
  ReferenceXoshiro reference(12345);
  Xoshiro256 ours = xoshiro256_seeded(12345);
  for (int i = 0; i < 10000; ++i) {
    // The shift keeps 24 bits, 0 to 16777215, and dividing by 2^23 maps them to [0, 2). The top
    // value is 16777215 / 8388608 - 1, about 0.99999988. Such multiples of 2^-23 fit a float
    // exactly, so the comparison needs no tolerance.
    const double expected = static_cast<double>(reference.next() >> 40) / 8388608.0 - 1.0;
    const float value = noise_uniform_draw(ours);
    ASSERT_EQ(value, expected) << i;
    ASSERT_GE(value, -1.0f);
    ASSERT_LT(value, 1.0f);
  }
}

TEST(NoiseGenerators, SeedControlSaturates) {
  struct Case {
    float control;
    std::uint32_t word;
  };
  // 4294967040 is the largest float below 2^32, so it must convert exactly while 1e10 saturates.
  const Case cases[] = {{1e10f, 4294967295u},
                        {-5.0f, 0u},
                        {NAN, 0u},
                        {7.9f, 7u},
                        {16777215.0f, 16777215u},
                        {4294967040.0f, 4294967040u},
                        {-INFINITY, 0u},
                        {INFINITY, 4294967295u}};
  for (const Case& c : cases) EXPECT_EQ(noise_seed_word(c.control), c.word) << c.control;
  // The first argument fills the high 32 bits and the converted control the low ones, so neither
  // disturbs the other.
  EXPECT_EQ(noise_generator_seed(7, 0.0f), 7ull << 32);
  EXPECT_EQ(noise_generator_seed(0xFFFFFFFFu, 3.0f), 0xFFFFFFFF00000003ull);
}

}  // namespace
}  // namespace veltrane::synth
