// The records a moment read hands between its stages: the orders they are
// indexed in and the write-once projection slot that is a source's identity.
#include "core/synth/phase/phase_records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::synth {
namespace {

using test::ThrowsInternalError;

TEST(PhaseRecords, ChannelsMapOntoLanes) {
  // Level and frequency swap places between the two orders.
  struct Case {
    ControlChannel channel;
    TrajectoryLane lane;
    std::size_t channel_index;
    std::size_t lane_index;
  };
  const Case cases[] = {
      {ControlChannel::TotalPhase, TrajectoryLane::TotalPhase, 0, 0},
      {ControlChannel::Level, TrajectoryLane::Level, 1, 2},
      {ControlChannel::Frequency, TrajectoryLane::Frequency, 2, 1},
      {ControlChannel::Position, TrajectoryLane::Position, 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lane_of(c.channel), c.lane) << c.channel_index;
    EXPECT_EQ(index_of(c.channel), c.channel_index);
    EXPECT_EQ(index_of(c.lane), c.lane_index);
  }
  // Five different values, so a channel that reads the wrong field cannot pass by coincidence.
  const TrajectoryPoint point{1.0, 2.0, 3.0, 4.0, 5.0};
  EXPECT_EQ(trajectory_value(point, TrajectoryChannel::UnwrappedPhase), 1.0);
  EXPECT_EQ(trajectory_value(point, TrajectoryChannel::PhaseOffset), 2.0);
  EXPECT_EQ(trajectory_value(point, TrajectoryChannel::Level), 3.0);
  EXPECT_EQ(trajectory_value(point, TrajectoryChannel::Position), 4.0);
  EXPECT_EQ(trajectory_value(point, TrajectoryChannel::Frequency), 5.0);
}

TEST(PhaseRecords, TheProjectionSlotIsWrittenOnce) {
  const std::string text = "whole-interval projection is written once";
  WholeIntervalProjectionSlot slot;
  ProjectionMatrix matrix{};
  // One marked entry with unequal ends shows that the matrix contents reach the slot and that the
  // upper end is not confused with the lower.
  matrix[7][23] = {1.0, 2.0};
  store_whole_interval_projection(slot, matrix);
  EXPECT_EQ(slot.state, WholeIntervalProjectionSlot::State::Ready);
  EXPECT_EQ(slot.matrix[7][23].upper, 2.0);
  // Storing the very same matrix again is refused too: the rule depends on the slot's state, not
  // on whether the contents would change. The call is wrapped in a lambda so that the matcher can
  // run it and catch the error.
  EXPECT_THAT([&] { store_whole_interval_projection(slot, matrix); }, ThrowsInternalError(text));
  EXPECT_THAT([&] { mark_whole_interval_projection_failed(slot); }, ThrowsInternalError(text));
  WholeIntervalProjectionSlot failed;
  // Recording a failure uses up the single write as well, so no projection can be stored
  // afterwards.
  mark_whole_interval_projection_failed(failed);
  EXPECT_EQ(failed.state, WholeIntervalProjectionSlot::State::Failed);
  EXPECT_THAT([&] { store_whole_interval_projection(failed, matrix); }, ThrowsInternalError(text));
}

TEST(PhaseRecords, ACellBelongsToTheSourceWhoseSlotItCopied) {
  // Both slots are left in their default state, so they differ in nothing but their address. The
  // sources and the cell hold plain pointers to them, and the slots must outlive those uses.
  WholeIntervalProjectionSlot first, second;
  ValidatedMixtureSource a, b;
  a.projection = &first;
  b.projection = &second;
  IntervalCell cell;
  cell.projection = a.projection;
  EXPECT_TRUE(cell_belongs_to(cell, a));
  // Equal contents do not make another source the same one.
  EXPECT_FALSE(cell_belongs_to(cell, b));
}

TEST(PhaseRecords, UnwrittenMomentsAreZero) {
  // A const object declared without an initialiser compiles only if its type supplies its own
  // defaults, and those defaults are checked here.
  const IntervalMoments moments;
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(moments.moments[k].lower, 0.0);
    EXPECT_EQ(moments.moments[k].upper, 0.0);
    EXPECT_EQ(moments.midpoints[k], 0.0);
    EXPECT_EQ(moments.radii[k], 0.0);
  }
  EXPECT_EQ(moments.panel_candidates, 0u);
}

}  // namespace
}  // namespace veltrane::synth
