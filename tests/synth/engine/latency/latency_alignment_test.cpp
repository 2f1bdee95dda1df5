/*
 * Delays tracks so that instruments of different latency sound together. aligned_latency picks a
 * common target from all track latencies, plan_alignment turns the gap between one track and that
 * target into a ring length and a tap position, and the built alignment then delays one stereo
 * frame per call. Whole delays use a plain ring, while fractional ones run through a 64-tap kernel
 * that needs extra room.
 */
#include "core/synth/engine/latency/latency_alignment.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/dsp/fractional_delay.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::synth {
namespace {

// When a gap to the largest latency is fractional, 32 frames are added so that the kernel has
// room: 10.5 becomes 42.5. An empty list gives 0.
TEST(AlignedLatency, WholeDifferencesKeepTheLargestFractionalOnesAdd32) {
  const std::vector<float> whole{0.0f, 10.0f};
  EXPECT_EQ(aligned_latency(whole), 10.0f);
  const std::vector<float> fractional{0.0f, 10.5f};
  EXPECT_EQ(aligned_latency(fractional), 42.5f);
  EXPECT_EQ(aligned_latency({}), 0.0f);
}

struct PlanCase {
  float latency;
  float target;
  AlignmentKind kind;
  float fraction;
  std::uint64_t length;
  std::uint64_t tap_offset;
};

// The kernel delays by 31 plus the fraction, so a delay of 42.5 leaves 42 - 31 = 11 frames to the
// tap offset, and 11 + 64 taps give a length of 75. The last row has a fractional latency and
// target, yet their difference is a whole 32 and needs no kernel.
TEST(PlanAlignment, KindsLengthsAndTaps) {
  const PlanCase cases[] = {
      {0.0f, 10.0f, AlignmentKind::Whole, 0.0f, 10, 0},
      {10.0f, 10.0f, AlignmentKind::None, 0.0f, 0, 0},
      {0.0f, 42.5f, AlignmentKind::Fractional, 0.5f, 75, 11},
      {10.5f, 42.5f, AlignmentKind::Whole, 0.0f, 32, 0},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latency << " -> " << c.target);
    auto plan = plan_alignment(c.latency, c.target);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->kind, c.kind);
    EXPECT_EQ(plan->fraction, c.fraction);
    EXPECT_EQ(plan->length, c.length);
    // One ring entry is a left and a right float, 8 bytes together.
    EXPECT_EQ(plan->bytes, c.length * 8);
    EXPECT_EQ(plan->tap_offset, c.tap_offset);
    EXPECT_EQ(plan->delay, c.target - c.latency);
  }
}

TEST(PlanAlignment, RefusesShortFractionalDelaysAndBadInputs) {
  // In order: a delay of 27.75, too short for the kernel; a target below the latency; a negative
  // latency; a latency above the 65536 limit, refused even though the delay would be 0; and a
  // target that is not a number.
  const std::pair<float, float> refused[] = {
      {12.25f, 40.0f}, {10.0f, 5.0f}, {-1.0f, 5.0f}, {70000.0f, 70000.0f}, {0.0f, NAN}};
  for (auto [latency, target] : refused) {
    auto plan = plan_alignment(latency, target);
    ASSERT_FALSE(plan.has_value()) << latency << " -> " << target;
    EXPECT_EQ(plan.error(),
              storage::SynthesisStorageError(storage::StorageLayoutError::InvalidShape));
  }
}

TEST(PlanAlignment, DelayIsComputedInBinary32) {
  // In binary64 this delay is 64 - 2^-30, whose fraction narrows to 1.0f and
  // which the kernel refuses; in binary32 it is a whole 64 frames.
  auto plan = plan_alignment(0x1p-30f, 64.0f);
  // Floats just below 64 are 2^-18 apart, so subtracting 2^-30 rounds back to exactly 64.
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->kind, AlignmentKind::Whole);
  EXPECT_EQ(plan->length, 64u);
  EXPECT_NO_THROW(realize_alignment(*plan, std::nullopt));
  // Just below a whole delay the fraction stays strictly inside (0, 1).
  auto near_whole = plan_alignment(0.0f, std::nextafter(64.0f, 0.0f));
  // This delay is 64 - 2^-18, the nearest float below 64, so its fraction is 1 - 2^-18, which a
  // float can still hold.
  ASSERT_TRUE(near_whole.has_value());
  EXPECT_EQ(near_whole->kind, AlignmentKind::Fractional);
  EXPECT_GT(near_whole->fraction, 0.0f);
  EXPECT_LT(near_whole->fraction, 1.0f);
  EXPECT_NO_THROW(realize_alignment(*near_whole, std::nullopt));
}

// The limit of 65536 is itself accepted. Unlike plan_alignment, which returns an error, a bad
// latency throws here, and aligned_latency applies the same check to its inputs.
TEST(ValidatedTrackLatency, OutOfRangeIsAnInternalError) {
  EXPECT_EQ(validated_track_latency(65536.0f), 65536.0f);
  EXPECT_THAT([] { validated_track_latency(70000.0f); },
              veltrane::test::ThrowsInternalError("invalid instrument latency: 70000"));
  EXPECT_THAT(
      [] {
        aligned_latency(std::vector<float>{0.0f, NAN});
      },
      veltrane::test::ThrowsInternalError("invalid instrument latency: nan"));
}

// The right channel gets the negated input, so swapped or mixed channels would show. The three
// zeros at the end push the last real sample out of the ring, after which it reports that it holds
// none.
TEST(AlignmentProcess, WholeDelayReturnsTheInputOfThreeCallsEarlier) {
  LatencyAlignment alignment = build_track_alignment(0.0f, 3.0f);
  const float inputs[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 0.0f, 0.0f, 0.0f};
  const float expected[] = {0.0f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  for (std::size_t i = 0; i < std::size(inputs); ++i) {
    const auto [left, right] = alignment_process_frame(alignment, inputs[i], -inputs[i]);
    EXPECT_EQ(left, expected[i]) << i;
    EXPECT_EQ(right, -expected[i]) << i;
  }
  EXPECT_FALSE(alignment_holds_samples(alignment));
}

TEST(AlignmentProcess, FractionalDelayIsTheKernelBehindTheWholePart) {
  // An impulse through a 42.5-sample delay: the kernel (which delays by 31
  // plus the fraction) appears 11 frames later, tap by tap.
  LatencyAlignment alignment = build_track_alignment(0.0f, 42.5f);
  const auto kernel = dsp::fractional_delay_kernel(0.5f);
  double sum = 0.0;
  for (std::size_t n = 0; n < 100; ++n) {
    const auto [left, right] = alignment_process_frame(alignment, n == 0 ? 1.0f : 0.0f, 0.0f);
    const float expected = n >= 11 && n < 75 ? kernel[n - 11] : 0.0f;
    EXPECT_EQ(left, expected) << n;
    EXPECT_EQ(right, 0.0f);
    sum += left;
  }
  // The taps add up to 1, so a steady signal keeps its level. The tolerance covers rounding in the
  // float taps.
  EXPECT_NEAR(sum, 1.0, 1e-5);
  EXPECT_FALSE(alignment_holds_samples(alignment));
}

// The ring for 42.5 frames takes 75 * 8 = 600 bytes of the 1000 allowed. The reservation ends with
// the alignment at the close of the block. A delay of 200 frames would need 1600 bytes and is
// refused.
TEST(BuildAlignment, ReservesTheRingUnderABudgetAndRefusesBeyondIt) {
  auto budget = storage::new_synthesis_budget({1000, 10});
  {
    auto alignment = build_alignment(0.0f, 42.5f, budget);
    ASSERT_TRUE(alignment.has_value());
    EXPECT_EQ(budget->retained(), (storage::StorageSize{600, 1}));
  }
  EXPECT_EQ(budget->retained(), (storage::StorageSize{0, 0}));
  auto refused = build_alignment(0.0f, 200.0f, budget);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(std::holds_alternative<storage::LimitExceeded>(refused.error().kind));
}

}  // namespace
}  // namespace veltrane::synth
