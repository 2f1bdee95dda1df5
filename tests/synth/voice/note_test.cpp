/*
 * Checks the pure conversions that note data passes through before it reaches a voice: velocity to
 * a byte, expression clamping, and the fixed order of expression signals and event alternatives.
 * Each test compares return values, with no shared state.
 */
#include "core/synth/voice/note.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrane::synth {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Scaling is by 127: 0.5 gives 63.5 and rounds up to 64, while 0.0039 gives 0.495 and stays 0.
// Positive infinity becomes 0, not 127, because non-finite input is zeroed before clamping
// applies.
TEST(VelocityByte, RoundsHalfAwayFromZeroAfterClamping) {
  struct Case {
    float velocity;
    std::uint8_t byte;
  };
  const Case cases[] = {
      {0.0f, 0},   {-1.0f, 0}, {kNaN, 0},    {kInf, 0},   {-kInf, 0},    {1.0f, 127},
      {2.0f, 127}, {0.5f, 64}, {0.0039f, 0}, {0.004f, 1}, {0.996f, 126}, {0.9961f, 127},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velocity_byte(c.velocity), c.byte) << c.velocity;
  }
}

TEST(Expression, NormalisationZeroesNonFiniteAndClampsEachField) {
  const Expression raw{kNaN, 1.5f, -0.25f, kInf};
  EXPECT_EQ(normalise_expression(raw), (Expression{0.0f, 1.0f, 0.0f, 0.0f}));
  EXPECT_EQ(normalise_expression(Expression{-500.0f, 0.25f, 0.5f, 0.75f}),
            (Expression{-120.0f, 0.25f, 0.5f, 0.75f}));
  EXPECT_EQ(normalise_expression(Expression{121.0f, 0.0f, 1.0f, 1.0f}),
            (Expression{120.0f, 0.0f, 1.0f, 1.0f}));
}

TEST(Expression, ConvertsToSignalOrder) {
  const ExpressionValues values = to_expression_values(Expression{-2.0f, 0.25f, 0.5f, 0.75f});
  EXPECT_EQ(values, (ExpressionValues{-2.0f, 0.25f, 0.5f, 0.75f}));
}

// Code that reads the variant by index relies on these numbers, so a new alternative belongs at
// the end.
TEST(IdentifiedNoteEvent, AlternativesKeepTheirOrder) {
  using E = IdentifiedNoteEvent;
  EXPECT_EQ(E{E::On{}}.event.index(), 0u);
  EXPECT_EQ(E{E::Off{}}.event.index(), 1u);
  EXPECT_EQ(E{E::Expression{}}.event.index(), 2u);
  EXPECT_EQ(E{E::OnChannel{}}.event.index(), 3u);
  EXPECT_EQ(E{E::ChannelExpression{}}.event.index(), 4u);
  EXPECT_EQ(E{E::KeyUp{}}.event.index(), 5u);
  EXPECT_EQ(E{E::LiftHold{}}.event.index(), 6u);
}

}  // namespace
}  // namespace veltrane::synth
