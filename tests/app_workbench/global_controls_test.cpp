// The global-control panels' baseline and queue: a play mode changed
// elsewhere or a view turning read-only resets the drafts (once), and a
// change with one refused control pushes nothing.
#include "app/workbench/panels/global_controls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <variant>

#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::workbench {
namespace {

using synth::GlobalControlId;

// Unwraps the admission result for the fixture. A preset that is not admitted throws, so
// GoogleTest reports the authoring error as a failure before the test body runs.
sound::SoundEditSession test_session() {
  auto session =
      sound::admit_patch_with_default_reservations(synth::build_preset_modular_warm_poly(), 0, 0);
  if (!session) throw std::runtime_error(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

// GoogleTest builds a new fixture for each test, so each one starts without a baseline, drafts or
// queued intents.
struct GlobalControlsTest : ::testing::Test {
  sound::SoundEditSession session = test_session();
  GlobalControlsPanelState state;
  WorkbenchFrameEdits edits;

  // A draft the next reset must drop.
  void add_draft() { state.cold_numbers.drafts[7] = ColdNumberDraft{1.0, 2.0, false}; }
};

TEST_F(GlobalControlsTest, APlayModeChangedElsewhereResetsAtTheNextSettle) {
  const PanelContext context{session};
  // The result tells whether the stored baseline still held: false when one had to be taken, true
  // when nothing moved. The second call with the same context must therefore return true.
  EXPECT_FALSE(settle_global_controls_baseline(state, context)) << "the first baseline";
  ASSERT_TRUE(state.transaction.has_value());
  EXPECT_TRUE(settle_global_controls_baseline(state, context));
  const std::uint64_t generation = state.generation;
  add_draft();

  // The edit goes into a copy of the program's patch and the session stays as it is. The context
  // takes the copy by pointer, so the copy has to outlive it.
  synth::Patch mono = sound::program_patch(*session.current.patch());
  synth::GlobalControlState controls = synth::project_global_controls(mono);
  const double mode = synth::global_control_value(controls, GlobalControlId::PlayMode);
  // Flips the mode, 0 to 1 or any other value to 0, so the update is a real change whatever mode
  // the preset starts with.
  ASSERT_TRUE(synth::accept_global_control_update(controls, GlobalControlId::PlayMode,
                                                  mode == 0.0 ? 1.0 : 0.0));
  synth::store_global_controls(controls, mono);
  const PanelContext changed{session, &mono};
  EXPECT_FALSE(settle_global_controls_baseline(state, changed));
  EXPECT_EQ(state.generation, generation + 1);
  EXPECT_TRUE(state.cold_numbers.drafts.empty());
  EXPECT_TRUE(state.transaction.has_value()) << "a new baseline";
  EXPECT_TRUE(settle_global_controls_baseline(state, changed));
}

TEST_F(GlobalControlsTest, TurningReadOnlyResetsOnce) {
  settle_global_controls_baseline(state, PanelContext{session});
  add_draft();
  const PanelContext read_only{session, nullptr, true};
  EXPECT_FALSE(settle_global_controls_baseline(state, read_only));
  EXPECT_TRUE(state.cold_numbers.drafts.empty());
  const std::uint64_t generation = state.generation;
  // A second draft after the reset: if staying read-only reset again, this draft would vanish and
  // the generation would rise.
  add_draft();
  EXPECT_TRUE(settle_global_controls_baseline(state, read_only)) << "staying read-only";
  EXPECT_EQ(state.generation, generation);
  EXPECT_FALSE(state.cold_numbers.drafts.empty());
}

TEST_F(GlobalControlsTest, OneRefusedControlPushesNothing) {
  const PanelContext context{session};
  settle_global_controls_baseline(state, context);
  const synth::GlobalControlState before =
      synth::project_global_controls(sound::program_patch(*session.current.patch()));
  synth::GlobalControlState after = before;
  after.voice.envelope.decay_ms = 300.0f;
  // The decay of 300 is acceptable by itself, as the later push shows. The NaN attack beside it
  // must hold back the whole change, not just its own control.
  after.voice.envelope.attack_ms = NAN;
  queue_global_controls_change(state, context, edits, "Voice envelope", before, after);
  EXPECT_TRUE(edits.intents.empty());

  // With the attack restored, the two states differ in the decay alone, so the single intent below
  // comes from that control.
  after.voice.envelope.attack_ms = before.voice.envelope.attack_ms;
  queue_global_controls_change(state, context, edits, "Voice envelope", before, before);
  EXPECT_TRUE(edits.intents.empty()) << "nothing changed";
  queue_global_controls_change(state, context, edits, "Voice envelope", before, after);
  ASSERT_EQ(edits.intents.size(), 1u);
  const auto& pushed = std::get<WorkbenchIntent::GlobalControls>(edits.intents[0].kind);
  EXPECT_EQ(pushed.label, "Voice envelope");
  EXPECT_EQ(pushed.base_revision, session.revision);
  const auto& edit = std::get<sound::DesignEdit::GlobalControls>(pushed.edit.kind);
  EXPECT_EQ(edit.state.voice.envelope.decay_ms, 300.0f);

  // Read-only, nothing either.
  edits.intents.clear();
  queue_global_controls_change(state, PanelContext{session, nullptr, true}, edits, "Voice envelope",
                               before, after);
  EXPECT_TRUE(edits.intents.empty());
}

}  // namespace
}  // namespace veltrane::workbench
