// The source health body's reading of a render diagnostics snapshot.
#include "app/plugin/controller/source_health_state.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace veltrane::plugin {
namespace {

// Builds a failed render of 96 out of 256 frames at node 3. The ordinal and session are parameters
// so that a test can tell events apart and match them with the snapshot's health.
synth_host::RenderDiagnosticRecord health_event(std::uint64_t ordinal, std::uint64_t session) {
  synth_host::RenderDiagnosticRecord event;
  event.ordinal = ordinal;
  event.scope = {1, session};
  event.requested = 256;
  event.completed = 96;
  synth::SourceFault source;
  source.cause = synth::SourceFaultCause::NonfiniteSample;
  source.node = 3;
  event.fault = synth::RenderFault{96, 0, 1, std::nullopt, source};
  // Slots 0, 1 and 4 reappear in the view as source frames, candidates and components. Their
  // values differ, so a mixed-up index would show.
  event.work.values[0] = 96;
  event.work.values[1] = 7;
  event.work.values[4] = 11;
  return event;
}

TEST(SourceHealthState, TheSnapshotMapsOntoTheBodysState) {
  bridge::RenderDiagnosticSnapshot snapshot;
  snapshot.status.latest_admitted = {1, 5};
  snapshot.status.installed = {1, 4};
  snapshot.health.ordinal = 2;
  snapshot.health.active = true;
  snapshot.retained = 2;
  snapshot.events[0] = health_event(1, 3);
  // The newest retained event has ordinal 2, the same as health.ordinal, so the current failure
  // can still be found and the state is not stale.
  snapshot.events[1] = health_event(2, 4);
  const workbench::SourceHealthState state = source_health_state(snapshot);
  EXPECT_EQ(state.latest_failure, 2u);
  EXPECT_TRUE(state.stopped);
  EXPECT_FALSE(state.stale);
  EXPECT_EQ(state.event_count, 2u);
  EXPECT_EQ(state.polled, (synth_host::SessionRevision{1, 5}));
  EXPECT_EQ(state.installed, (synth_host::SessionRevision{1, 4}));
  ASSERT_TRUE(state.events[1].has_value());
  const workbench::RenderEventView& event = *state.events[1];
  EXPECT_EQ(event.number, 2u);
  EXPECT_EQ(event.sound, (synth_host::SessionRevision{1, 4}));
  EXPECT_EQ(event.receipt_text, "Node 3 · 96/256 frames");
  EXPECT_EQ(event.fault_kind_text, "nonfinite source output");
  EXPECT_EQ(event.source_frames, 96u);
  EXPECT_EQ(event.candidates, 7u);
  EXPECT_EQ(event.components, 11u);
  EXPECT_EQ(event.accepted, 96u);
  EXPECT_EQ(event.requested, 256u);
  // Attempted work is the sum of the work slots, here 96 + 7 + 11 = 114.
  EXPECT_EQ(event.attempted_work, 96u + 7u + 11u);
  // Slots past the retained count stay empty, so a reader must check an event before using it.
  EXPECT_FALSE(state.events[2].has_value());

  // The failing event left the window: stale.
  snapshot.health.ordinal = 9;
  // Failure 9 is active, but the retained events are 1 and 2. Staleness needs both conditions:
  // once active is cleared, the same gap no longer counts.
  EXPECT_TRUE(source_health_state(snapshot).stale);
  snapshot.health.active = false;
  EXPECT_FALSE(source_health_state(snapshot).stale);
}

TEST(SourceHealthState, AttemptedWorkSaturates) {
  synth_host::RenderDiagnosticRecord event = health_event(1, 1);
  // Together with the 114 from the other slots, the sum passes the 64-bit maximum. Plain addition
  // would wrap round to 112; the view must stay at the maximum.
  event.work.values[2] = std::numeric_limits<std::uint64_t>::max() - 1;
  event.work.overflowed = true;
  const workbench::RenderEventView view = render_event_view(event);
  EXPECT_EQ(view.attempted_work, std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(view.work_overflowed);
}

}  // namespace
}  // namespace veltrane::plugin
