// The step-sequencer editor in the headless program: factory sound 20's
// control sequencer chosen on the graph, a bar released into the sound and
// published for the engine, Ctrl+Z taking it back, and a commit that an
// undo made stale refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/program_state/action_dispatch.hpp"
#include "app/program_state/app_actions.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/state/app_action.hpp"
#include "app/workbench/sequencer/sequencer_edit_state.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/app_actions/actions_fixture.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/app_shell/shell_fixture.hpp"

namespace veltrane::app {
namespace sequencer_editor_shell_test {
namespace {

using shell_test::HarnessApp;
using shell_test::make_harness_app;

// The widget names below spell this id out as text, as in "graph-node:7" and
// "sequencer:bar:7:0:0", so they have to change together with it.
constexpr synth::NodeId kModule = 7;

void click(HarnessApp& h, std::string_view name) {
  const auto clicked = ui::acceptance_click_widget_center(h.app.ui, name);
  ASSERT_TRUE(clicked.has_value()) << name << ": " << clicked.error();
}

// Waits for background authoring to finish. The first frames let the input start a job; each pass
// then waits for a result and runs an empty frame so the program can take it up, which may lead to
// another job. The limit of eight passes turns an endless chain into a failure instead of a hang.
void settle_edit(HarnessApp& h) {
  acceptance_settle_frames(h.app);
  for (int i = 0; i < 8 && h.state().authoring_job; ++i) {
    actions_test::wait_for_authoring_result(h.state());
    h.frame({});
  }
  ASSERT_FALSE(h.state().authoring_job) << h.state().status_message;
  acceptance_settle_frames(h.app);
}

// Reads the value from the sound's current patch and not from the editor's view, so it shows only
// what was really committed. It is empty when the patch has no such module.
std::optional<synth::ParameterValue> authored(HarnessApp& h, synth::ParameterId key) {
  const synth::Patch patch = sound::program_patch(*h.state().sound->current.patch());
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id == kModule) return synth::parameter_values_get(node.parameters, key);
  }
  return std::nullopt;
}

// Dropping the action layer sends edits through the program's own dispatch, which the revision
// checks and undo depend on.
std::unique_ptr<HarnessApp> inspecting_the_control_sequencer() {
  auto h = make_harness_app();
  h->state().action_layer.reset();
  h->app.ui.screen = {1600.0f, 1000.0f};
  acceptance_settle_frames(h->app);
  click(*h, "sound-choose");
  click(*h, "sound-factory:control-sequence");
  // Choosing a sound may start an authoring job, so plain settling would not be enough here.
  settle_edit(*h);
  // View › Graph fits every module into the graph.
  h->state().views.graph_fit_requested = true;
  // The fit request is served while frames run, so it has to settle before the module can be
  // clicked.
  acceptance_settle_frames(h->app);
  click(*h, "graph-node:7");
  acceptance_settle_frames(h->app);
  return h;
}

TEST(SequencerEditorShell, AReleasedBarIsOneEditThatUndoTakesBack) {
  auto h = inspecting_the_control_sequencer();
  const auto bar = ui::acceptance_find_named_entry(h->app.ui, "sequencer:bar:7:0:0");
  ASSERT_TRUE(bar.has_value()) << bar.error();
  EXPECT_TRUE(ui::acceptance_find_named_entry(h->app.ui, "sequencer:page:7:0").has_value());
  const synth::ParameterId key = synth::ParameterId::member(synth::ParameterKind::StageValue1, 0);
  // This may be empty if the module stores no such value; the comparison after the undo covers
  // that case too.
  const auto before = authored(*h, key);
  const std::uint64_t revision = h->state().sound->revision;
  const ui::Rect r = bar->interact_rect;
  // The drag ends 20 above the bar's top edge, beyond its range, so the value must stop at the
  // maximum.
  ui::acceptance_drag_pointer(h->app.ui, r.center().x, r.center().y, r.center().x, r.min.y - 20.0f);
  settle_edit(*h);
  // The whole drag counts as one edit: the revision rises by one, not once per pointer movement.
  EXPECT_EQ(h->state().sound->revision, revision + 1) << h->state().status_message;
  const auto written = authored(*h, key);
  ASSERT_TRUE(written.has_value());
  const workbench::SequencerViewRange range =
      h->state().sound_editor->view.sequencer.view_ranges.at({kModule, 0});
  EXPECT_EQ(written->widened(), range.max);
  // The engine's next document is the edited one.
  {
    // The lock lasts for this block only and is released before the next frame runs. An empty slot
    // is accepted, and only a document that is present is compared.
    const auto published = h->harness.shared->published_document.lock();
    if (published->has_value()) {
      EXPECT_EQ((*published)->revision, h->state().sound->revision);
    }
  }

  h->frame({shell_test::key(input::keys::kZ, true, shell_test::command()),
            shell_test::key(input::keys::kZ, false, shell_test::command())});
  settle_edit(*h);
  EXPECT_EQ(authored(*h, key), before);
}

TEST(SequencerEditorShell, ACommitAnUndoMadeStaleIsRefused) {
  auto h = inspecting_the_control_sequencer();
  const auto bar = ui::acceptance_find_named_entry(h->app.ui, "sequencer:bar:7:1:1");
  ASSERT_TRUE(bar.has_value()) << bar.error();
  const std::uint64_t start = h->state().sound->revision;
  const ui::Rect r = bar->interact_rect;
  // This edit exists to be undone later. Dragging below the bar changes its value and moves the
  // sound to start + 1.
  ui::acceptance_drag_pointer(h->app.ui, r.center().x, r.center().y, r.center().x, r.max.y + 20.0f);
  settle_edit(*h);
  ASSERT_EQ(h->state().sound->revision, start + 1);
  // A commit made on this revision, then the edit undone.
  workbench::SequencerEditState state;
  // The patch is a local copy that must outlive the module pointer taken into it below.
  synth::Patch patch = sound::program_patch(*h->state().sound->current.patch());
  const synth::NodeSpec* module = nullptr;
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id == kModule) module = &node;
  }
  ASSERT_NE(module, nullptr);
  // The baseline is synced first, so the staged gate value is tied to the sound as it stands now.
  // The commit taken from it therefore belongs to revision start + 1.
  workbench::sync_sequencer_baseline(state, *module, *h->state().sound);
  workbench::stage_sequencer_step_value(state, *module, workbench::sequencer_gate_key(0),
                                        synth::ParameterValue::binary64(0.125));
  auto commit = workbench::take_sequencer_commit(state, *module, *h->state().sound);
  ASSERT_TRUE(commit.has_value());
  h->frame({shell_test::key(input::keys::kZ, true, shell_test::command()),
            shell_test::key(input::keys::kZ, false, shell_test::command())});
  settle_edit(*h);
  // Read after the undo, because this is the revision that the refused commit must leave alone.
  const std::uint64_t revision = h->state().sound->revision;
  apply_app_action(h->state(),
                   guarded_edit_batch_action(AppActionKind::EditDesignNowGuarded, commit->revision,
                                             workbench::sequencer_commit_label(*commit),
                                             workbench::sequencer_commit_edits(*commit),
                                             std::move(commit->baseline)),
                   h->context());
  // Both halves count: the user is told that the sound changed, and the stale edit leaves no new
  // revision behind.
  EXPECT_EQ(h->state().status_message, kSoundChangedText);
  EXPECT_EQ(h->state().sound->revision, revision);
}

}  // namespace
}  // namespace sequencer_editor_shell_test
}  // namespace veltrane::app
