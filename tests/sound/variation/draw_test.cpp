/*
 * Feeds fixed keys and labels to the two draw functions and compares the numbers with digests
 * worked out apart from this code.
 */
#include "core/sound/variation/draw.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace veltrane::sound {
namespace {

// Expected values from Python's hashlib over the same message bytes.
struct VariationDrawCase {
  std::uint64_t seed;
  std::uint8_t candidate;
  std::uint32_t node;
  std::string_view name;
  double unit;
};

TEST(VariationDrawUnit, MatchesAnIndependentDigest) {
  const VariationDrawCase cases[] = {
      {0, 0, 1, "cutoff", 0x1.c379c5dcf482ep-1},
      {0, 1, 1, "cutoff", 0x1.751bc6c13e2d9p-4},
      {7, 3, 42, "resonance", 0x1.eeb318affb82ap-1},
  };
  for (const auto& c : cases) {
    // The hexadecimal literals state each double exactly, so equality is meant to the last bit.
    EXPECT_EQ(variation_draw_unit_for(c.seed, c.candidate, c.node, c.name), c.unit) << c.name;
  }
}

struct GenerationDrawCase {
  DrawKey key;
  std::string_view label;
  std::uint32_t fraction;  // digest bytes 5..7, little-endian
};

TEST(GenerationDrawUnit, MatchesAnIndependentDigest) {
  const GenerationDrawCase cases[] = {
      {{0, 0}, "attack", 4195241},
      {{0, 0}, "partial.3.frame.1.level", 2635765},
      {{123456789, 5}, "attack", 13911104},
  };
  for (const auto& c : cases) {
    // Three digest bytes give 24 bits, and dividing by 2^24 - 1 maps them onto 0 to 1 with both
    // ends included: 4195241 becomes about 0.25006.
    EXPECT_EQ(generation_draw_unit(c.key, c.label), static_cast<float>(c.fraction) / 16777215.0f)
        << c.label;
  }
}

}  // namespace
}  // namespace veltrane::sound
