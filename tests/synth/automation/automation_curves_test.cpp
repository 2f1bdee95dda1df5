/*
 * Holds three views of an automation lane to one another: baking it into frame and value pairs,
 * counting those pairs, and evaluating the lane at a single frame. Later cases feed lanes to two
 * validators, first for shape, range and size, then for the rules each global control sets through
 * its descriptor. The bake() helper collects what the baker emits, so tests compare plain lists.
 * Binary32 and binary64 values are kept apart, and several comparisons are exact to the bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "core/synth/automation/automation_bake.hpp"
#include "tests/synth/automation/automation_fixture.hpp"

namespace veltrane::synth {
namespace {

using namespace automation_test;
using Kind = AutomationError::Kind;
using Curve = AutomationCurve;
using Pairs = std::vector<std::pair<std::uint64_t, AutomationValue>>;

// Gathers the emitted pairs in order; the callback returns true each time to accept the entry. A
// failed bake is recorded without stopping, so callers still get the pairs emitted so far.
Pairs bake(const std::vector<AutomationPoint>& points, std::uint32_t quantum) {
  Pairs pairs;
  EXPECT_TRUE(bake_automation_lane(points, quantum, [&](std::uint64_t f, const AutomationValue& v) {
    pairs.emplace_back(f, v);
    return true;
  }));
  return pairs;
}

TEST(AutomationCurves, LinearLaneBakesOneValuePerQuantum) {
  const std::vector<AutomationPoint> lane{p64(0, 0.0, Curve::Linear), p64(10, 1.0)};
  const Pairs q4 = bake(lane, 4);
  ASSERT_EQ(q4.size(), 4u);
  // Entries fall every 4 frames from the segment's start, and the end point adds its own at 10,
  // only 2 frames after 8. Values follow frame / 10, so frame 4 gives 0.4.
  const std::uint64_t frames[] = {0, 4, 8, 10};
  const double values[] = {0.0, 0.4, 0.8, 1.0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(q4[i].first, frames[i]);
    EXPECT_TRUE(q4[i].second.is_binary64());
    EXPECT_DOUBLE_EQ(q4[i].second.widened(), values[i]);
  }
  EXPECT_EQ(baked_entry_count(lane, 4), 4u);
  const Pairs q10 = bake(lane, 10);
  ASSERT_EQ(q10.size(), 2u);
  EXPECT_EQ(q10[0].first, 0u);
  EXPECT_EQ(q10[1].first, 10u);
  EXPECT_EQ(baked_entry_count(lane, 10), 2u);
}

TEST(AutomationCurves, ExponentialSegmentPassesTheGeometricMean) {
  const std::vector<AutomationPoint> lane{p64(0, 2.0, Curve::Exponential), p64(2, 8.0)};
  const Pairs pairs = bake(lane, 1);
  ASSERT_EQ(pairs.size(), 3u);
  // Halfway through, the value is 2 * (8 / 2)^(1/2) = 4, where a linear segment would give 5. The
  // exact comparison below then ties single-frame evaluation to the baked value.
  EXPECT_NEAR(pairs[1].second.widened(), 4.0, 1e-12);
  const auto at_one = evaluate_automation_segment(lane[0], lane[1], 1);
  ASSERT_TRUE(at_one);
  EXPECT_EQ(at_one->widened(), pairs[1].second.widened());
}

TEST(AutomationCurves, SinglePointsEqualEndsAndStepsBakeExactly) {
  EXPECT_EQ(bake({p32(7, 0.5f)}, 3).size(), 1u);
  EXPECT_EQ(baked_entry_count(std::vector<AutomationPoint>{p32(7, 0.5f)}, 3), 1u);

  // Equal ends: every entry is the start value, bit for bit.
  const float odd = 0.1f + 0.2f;
  // The sum carries rounding error, so interpolation that is not exact at equal ends could show up
  // here. Widening a float to double and narrowing it back loses nothing, so the bit comparison is
  // fair.
  for (const auto& [frame, value] : bake({p32(0, odd, Curve::Linear), p32(100, odd)}, 3)) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(value.widened())),
              std::bit_cast<std::uint32_t>(odd))
        << frame;
    EXPECT_FALSE(value.is_binary64());
  }
  // A step segment holds one entry whatever the quantum.
  EXPECT_EQ(bake({p32(0, 1.0f), p32(100, 2.0f)}, 1).size(), 2u);
}

TEST(AutomationCurves, LaneEvaluationHoldsTheQuantumStart) {
  const std::vector<AutomationPoint> lane{p64(0, 0.0, Curve::Linear), p64(10, 1.0)};
  // Frame 6 lies in the quantum that starts at 4 and frame 9 in the one at 8, so each reads that
  // start's value. Past the last point, and before the first, the lane gives no value.
  EXPECT_DOUBLE_EQ(evaluate_automation_lane(lane, 4, 6)->widened(), 0.4);
  EXPECT_DOUBLE_EQ(evaluate_automation_lane(lane, 4, 9)->widened(), 0.8);
  EXPECT_DOUBLE_EQ(evaluate_automation_lane(lane, 4, 10)->widened(), 1.0);
  EXPECT_FALSE(evaluate_automation_lane(lane, 4, 11));
  const std::vector<AutomationPoint> late{p64(5, 1.0)};
  EXPECT_FALSE(evaluate_automation_lane(late, 4, 4));

  // Segments refuse what they cannot interpolate.
  EXPECT_FALSE(evaluate_automation_segment(p64(0, 0.0, Curve::Exponential), p64(4, 1.0), 2));
  // The other refusals are ends of different precision, a segment of no length, and frame 5, which
  // lies past the end at 4.
  EXPECT_FALSE(evaluate_automation_segment(p64(0, 1.0, Curve::Linear), p32(4, 2.0f), 2));
  EXPECT_FALSE(evaluate_automation_segment(p64(4, 1.0, Curve::Linear), p64(4, 2.0), 4));
  EXPECT_FALSE(evaluate_automation_segment(p64(0, 1.0, Curve::Linear), p64(4, 2.0), 5));
}

// Over random valid lanes, the bake emits exactly the counted entries in
// increasing frames, and evaluation at every frame is the last baked value
// at or before it.
TEST(AutomationCurves, RandomLanesEvaluateToTheirLastBakedValue) {
  std::mt19937_64 random(0x6175746fu);
  for (int round = 0; round < 200; ++round) {
    const bool wide = round % 2 == 0;
    const std::uint32_t quantum = 1 + static_cast<std::uint32_t>(random() % 9);
    std::vector<AutomationPoint> points;
    std::uint64_t frame = random() % 5;
    const std::size_t count = 1 + random() % 6;
    for (std::size_t i = 0; i < count; ++i) {
      const double value = 0.01 + static_cast<double>(random() % 1000) / 100.0;
      // Lanes must be valid by construction: the last point has to be a step, values start at 0.01
      // so that exponential segments never touch zero, and each frame moves on by at least 1.
      const auto curve = i + 1 == count ? Curve::Step : static_cast<Curve>(random() % 3);
      points.push_back(wide ? p64(frame, value, curve)
                            : p32(frame, static_cast<float>(value), curve));
      frame += 1 + random() % 40;
    }
    const Pairs pairs = bake(points, quantum);
    ASSERT_EQ(pairs.size(), baked_entry_count(points, quantum));
    for (std::size_t i = 1; i < pairs.size(); ++i) ASSERT_LT(pairs[i - 1].first, pairs[i].first);
    // Moves forward only, which relies on the strictly increasing frames asserted just above.
    std::size_t next = 0;
    for (std::uint64_t f = points.front().frame; f <= points.back().frame; ++f) {
      while (next + 1 < pairs.size() && pairs[next + 1].first <= f) ++next;
      const auto value = evaluate_automation_lane(points, quantum, f);
      ASSERT_TRUE(value) << "round " << round << " frame " << f;
      ASSERT_TRUE(automation_values_identical(*value, pairs[next].second))
          << "round " << round << " frame " << f << ": " << value->widened() << " vs "
          << pairs[next].second.widened();
    }
  }
}

// An empty expected means that the lanes must pass validation.
struct LaneCase {
  const char* name;
  std::vector<AutomationLane> lanes;
  std::uint32_t quantum;
  std::optional<Kind> expected;
};

AutomationTarget gain_param() { return AutomationTarget::parameter(cutoff_key()); }

// All lanes share one address and start at frame 0, so they lie over one another; the passing
// 4096-lane case shows that validate_automation_lanes() applies its limits without refusing
// overlap.
std::vector<AutomationLane> many_lanes(std::size_t count, std::size_t points_each) {
  std::vector<AutomationLane> lanes;
  for (std::size_t l = 0; l < count; ++l) {
    std::vector<AutomationPoint> points;
    for (std::size_t i = 0; i < points_each; ++i) points.push_back(p32(i, 1.0f));
    lanes.push_back(lane_of(0, 0, gain_param(), std::move(points)));
  }
  return lanes;
}

TEST(AutomationCurves, ValidationRefusesWhatTheFormatAndEngineCannotHold) {
  const auto one = [](std::vector<AutomationPoint> points,
                      AutomationTarget target = AutomationTarget::parameter(cutoff_key())) {
    return std::vector<AutomationLane>{lane_of(0, 0, target, std::move(points))};
  };
  // Limits are tried in pairs, the largest passing size and one more. 16 * 4096 makes 65536
  // points, and a linear segment to frame 999999 at quantum 1 bakes 999999 entries plus the end
  // point, 1000000 in all. InvalidPoints marks a malformed lane; InvalidValue marks finite values
  // that the target or curve cannot take.
  const std::vector<LaneCase> cases{
      {"valid", one({p32(0, 1.0f, Curve::Linear), p32(10, 2.0f)}), 4, std::nullopt},
      {"quantum 0 with only steps", one({p32(0, 1.0f)}), 0, Kind::InvalidPolicy},
      {"no points", one({}), 1, Kind::InvalidPoints},
      {"last point linear", one({p32(0, 1.0f), p32(5, 1.0f, Curve::Linear)}), 1,
       Kind::InvalidPoints},
      {"frames not increasing", one({p32(5, 1.0f), p32(5, 2.0f)}), 1, Kind::InvalidPoints},
      {"mixed precision", one({p32(0, 1.0f), p64(5, 2.0)}), 1, Kind::InvalidPoints},
      {"infinite value", one({p64(0, INFINITY)}), 1, Kind::InvalidPoints},
      {"macro above one", one({p32(0, 1.5f)}, AutomationTarget::macro(0)), 1, Kind::InvalidValue},
      {"exponential through zero", one({p32(0, 0.0f, Curve::Exponential), p32(5, 1.0f)}), 1,
       Kind::InvalidValue},
      {"4096 lanes", many_lanes(4096, 1), 1, std::nullopt},
      {"4097 lanes", many_lanes(4097, 1), 1, Kind::TooLarge},
      {"65536 points", many_lanes(16, 4096), 1, std::nullopt},
      {"65537 points",
       [] {
         auto lanes = many_lanes(16, 4096);
         lanes.push_back(lane_of(0, 0, gain_param(), {p32(0, 1.0f)}));
         return lanes;
       }(),
       1, Kind::TooLarge},
      {"1000000 baked entries", one({p32(0, 1.0f, Curve::Linear), p32(999999, 2.0f)}), 1,
       std::nullopt},
      {"1000001 baked entries", one({p32(0, 1.0f, Curve::Linear), p32(1000000, 2.0f)}), 1,
       Kind::TooLarge},
  };
  for (const LaneCase& c : cases) {
    const auto result = validate_automation_lanes(c.lanes, c.quantum);
    if (c.expected) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().kind, *c.expected) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name << ": " << automation_error_message(result.error());
    }
  }
}

// Refusals depend on the control: PlayMode is not available as a target, ReferenceHz takes
// binary64 but not binary32, and Gain the reverse.
TEST(AutomationCurves, GlobalLanesFollowTheirControlDescriptors) {
  const auto global = [](GlobalControlId id, std::vector<AutomationPoint> points) {
    return std::vector<AutomationLane>{
        lane_of(0, 0, AutomationTarget::global(id), std::move(points))};
  };
  const auto check = [](const std::vector<AutomationLane>& lanes) {
    return validate_global_automation_lanes(lanes);
  };
  EXPECT_EQ(check(global(GlobalControlId::PlayMode, {p32(0, 0.0f)})).error().kind,
            Kind::TargetUnavailable);
  EXPECT_EQ(check(global(GlobalControlId::ReferenceHz, {p32(0, 440.0f)})).error().kind,
            Kind::InvalidValue);
  EXPECT_TRUE(check(global(GlobalControlId::ReferenceHz, {p64(0, 440.0)})));
  EXPECT_EQ(check(global(GlobalControlId::Gain, {p64(0, 0.5)})).error().kind, Kind::InvalidValue);
  EXPECT_TRUE(check(global(GlobalControlId::Gain, {p32(0, 0.25f)})));
  const ControlDescriptor& gain = control_descriptor(GlobalControlId::Gain);
  // Doubling the descriptor's own maximum keeps this value out of range if the maximum changes, as
  // long as it stays positive.
  EXPECT_EQ(check(global(GlobalControlId::Gain, {p32(0, static_cast<float>(gain.maximum) * 2)}))
                .error()
                .kind,
            Kind::InvalidValue);
  // A choice control takes whole values on steps only.
  EXPECT_EQ(check(global(GlobalControlId::Priority, {p32(0, 0.5f)})).error().kind,
            Kind::InvalidValue);
  // Both values are whole here, so the linear curve alone causes the refusal; the same points as
  // steps pass below.
  EXPECT_EQ(check(global(GlobalControlId::Priority, {p32(0, 0.0f, Curve::Linear), p32(4, 1.0f)}))
                .error()
                .kind,
            Kind::InvalidValue);
  EXPECT_TRUE(check(global(GlobalControlId::Priority, {p32(0, 0.0f), p32(4, 1.0f)})));
  // Lanes on parameters and macros are not this check's.
  EXPECT_TRUE(check({lane_of(0, 0, AutomationTarget::macro(0), {p32(0, 5.0f)})}));
}

TEST(AutomationCurves, ErrorsShowTheirTexts) {
  EXPECT_EQ(automation_error_message(AutomationError::of(Kind::Overlap)),
            "automation lanes overlap on the same generation and control");
  EXPECT_EQ(automation_error_message(AutomationError::of(Kind::InvalidPolicy)),
            "automation quantum must be at least one host frame");
  EXPECT_EQ(automation_error_message(AutomationError::of_recording(RecordingError::TooLarge)),
            "take exceeds the portable command/byte limit");
}

}  // namespace
}  // namespace veltrane::synth
