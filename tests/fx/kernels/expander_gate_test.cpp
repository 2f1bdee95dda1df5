#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/fx/kernels/unit_kernels.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx {
namespace {

// Threshold -40, hysteresis 4 (closing below -44), ratio 3, hard knee,
// range 30, two frames of hold; coefficients 1 so the applied reduction
// follows the target at once.
ExpanderGateSettings hard_gate() {
  ExpanderGateSettings settings;
  settings.threshold_db = -40;
  settings.hysteresis_db = 4;
  settings.ratio = 3;
  settings.knee_db = 0;
  settings.range_db = 30;
  settings.coefficients = {1.0, 1.0};
  settings.hold_frames = 2;
  return settings;
}

TEST(ExpanderGate, OpensHoldsAndCloses) {
  const ExpanderGateSettings settings = hard_gate();
  const struct {
    double level;
    bool open;
    double target;
    std::uint64_t hold_remaining;
  } frames[] = {
      {-50, false, 20, 0},  // closed: 10 dB below the threshold, x2
      {-38, true, 0, 2},    // opens and re-arms against -44
      {-42, true, 0, 2},    // under the threshold, above -44: re-armed
      {-45, true, 0, 1},    // holding the old target
      {-45, true, 0, 0},
      {-45, false, 10, 0},  // hold spent: closes against the threshold, 5 dB x 2
      {-45, false, 10, 0},
      {-80, false, 30, 0},  // capped at the range
      {-39, true, 0, 2},
  };
  ExpanderGateState state;
  int frame = 0;
  for (const auto& f : frames) {
    {
      test::RealTimeScope real_time;
      expander_gate_step(state, settings, f.level);
    }
    EXPECT_EQ(state.open, f.open) << "frame " << frame;
    EXPECT_EQ(state.target_db, f.target) << "frame " << frame;
    EXPECT_EQ(state.smoothed_db, f.target) << "frame " << frame;
    EXPECT_EQ(state.hold_remaining, f.hold_remaining) << "frame " << frame;
    ++frame;
  }
}

TEST(ExpanderGate, NegativeHysteresisHoldsAboveTheThreshold) {
  ExpanderGateSettings settings = hard_gate();
  settings.hysteresis_db = -4;  // re-arms only from -36
  ExpanderGateState state;
  state.hold_remaining = 5;  // more than the hold: the hold time bounds it
  state.target_db = 7;
  expander_gate_step(state, settings, -38);
  EXPECT_TRUE(state.open);
  EXPECT_EQ(state.hold_remaining, 1u);
  EXPECT_EQ(state.target_db, 7);
  expander_gate_step(state, settings, -38);
  EXPECT_EQ(state.hold_remaining, 0u);
  // Hold spent: closes against the threshold although the level is above it.
  expander_gate_step(state, settings, -38);
  EXPECT_FALSE(state.open);
  EXPECT_EQ(state.target_db, 0);
  expander_gate_step(state, settings, -35);
  EXPECT_TRUE(state.open);
  EXPECT_EQ(state.hold_remaining, 2u);
}

TEST(ExpanderGate, SoftKnee) {
  ExpanderGateSettings settings = hard_gate();
  settings.knee_db = 6;
  settings.ratio = 2;  // the target is the knee's excess itself
  settings.range_db = 100;
  const struct {
    double below;
    double excess;
  } cases[] = {{0, 0.75}, {3, 3}, {-3, 0}, {1.5, 1.6875}, {-1, 4.0 / 12.0}, {-10, 0}, {20, 20}};
  for (const auto& c : cases) {
    // A level above the reference only reaches the knee's lower half through
    // the re-arming reference of an open gate; one below it by closing.
    ExpanderGateState state;
    state.open = c.below <= 0;
    const double reference =
        state.open ? settings.threshold_db - settings.hysteresis_db : settings.threshold_db;
    expander_gate_step(state, settings, reference - c.below);
    EXPECT_DOUBLE_EQ(state.target_db, c.excess) << "below " << c.below;
  }
}

TEST(ExpanderGate, SilenceAndNaNAimAtTheFullRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const double levels[] = {-inf, std::nan("")};
  for (const double level : levels) {
    ExpanderGateState state;
    expander_gate_step(state, hard_gate(), level);
    EXPECT_FALSE(state.open) << level;
    EXPECT_EQ(state.target_db, 30) << level;
    EXPECT_EQ(state.smoothed_db, 30) << level;
  }
  // Ratio 1 times an infinite excess is NaN: full range as the target, but
  // ratio 1 never reduces.
  ExpanderGateSettings unity = hard_gate();
  unity.ratio = 1;
  ExpanderGateState state;
  expander_gate_step(state, unity, -inf);
  EXPECT_EQ(state.target_db, 30);
  EXPECT_EQ(state.smoothed_db, 0);
}

TEST(ExpanderGate, SmoothingUsesReleaseWhileRisingAndAttackWhileFalling) {
  ExpanderGateSettings settings = hard_gate();
  settings.coefficients = {0.5, 0.25};
  ExpanderGateState state;
  expander_gate_step(state, settings, -50);  // aims at 20, rising
  EXPECT_EQ(state.smoothed_db, 5);
  expander_gate_step(state, settings, -50);
  EXPECT_EQ(state.smoothed_db, 8.75);
  expander_gate_step(state, settings, -30);  // opens: aims at 0, falling
  EXPECT_EQ(state.smoothed_db, 4.375);

  // Ratio 1: the reduction decays to 0 whatever the level.
  settings.ratio = 1;
  state = ExpanderGateState{};
  state.smoothed_db = 16;
  for (int i = 0; i < 4; ++i) expander_gate_step(state, settings, -90);
  EXPECT_EQ(state.smoothed_db, 1);
}

}  // namespace
}  // namespace veltrane::fx
