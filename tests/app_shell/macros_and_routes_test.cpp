// Macros and modulation routes in the headless program on a harness engine,
// with the program's own dispatch: a macro fader dragged in the performance
// bar reaches the engine in every frame and is one history step; a route
// made from a parameter's menu through the Parameter modulation window is
// undone, redone, re-scaled and removed; and a cable disconnect clicked in
// the frame of an undo is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program_state/action_dispatch.hpp"
#include "app/program_state/app_actions.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/state/app_action.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "engine/session/session_state.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/app_actions/actions_fixture.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/app_shell/shell_fixture.hpp"

namespace veltrane::app {
namespace macros_and_routes_test {
namespace {

using shell_test::command;
using shell_test::HarnessApp;
using shell_test::key;
namespace keys = input::keys;

const synth::ParameterKey kFine{1, synth::ParameterId::fixed(synth::ParameterKind::Fine)};

// The patch comes back by value, so a result kept from before an edit can be compared with a later
// one.
synth::Patch document(HarnessApp& h) {
  return sound::program_patch(*h.state().sound->current.patch());
}

// A failed ASSERT here returns from this helper only. The calling test goes on unless it checks
// for the failure itself.
void click(HarnessApp& h, std::string_view name) {
  const auto clicked = ui::acceptance_click_widget_center(h.app.ui, name);
  ASSERT_TRUE(clicked.has_value()) << name << ": " << clicked.error();
}

// The real dispatch; audio opening, so the engine takes every document.
std::unique_ptr<HarnessApp> program() {
  // The session state is stored and audio marked as requested before the frames are settled, so
  // those frames already run with these values.
  auto h = shell_test::make_harness_app();
  install_app_action_layer(h->state(), nullptr);
  engine::PlaybackSessionState session = engine::default_playback_session_state();
  session.audio_running = true;
  session.transition_pending = true;
  engine::store_harness_session_state(h->harness, session);
  h->harness.shared->audio_requested.store(true);
  acceptance_settle_frames(h->app);
  return h;
}

// Frames until the background design job has committed.
void finish_design_job(HarnessApp& h) {
  // Each round waits for the running job and then gives the program one frame to collect its
  // result. The limit of eight rounds turns a job that keeps coming back into a failure with the
  // status text.
  for (int i = 0; i < 8 && h.state().authoring_job; ++i) {
    actions_test::wait_for_authoring_result(h.state());
    h.frame({});
  }
  ASSERT_FALSE(h.state().authoring_job) << h.state().status_message;
  acceptance_settle_frames(h.app);
}

// Redo uses the same Z key; only the modifiers from command() differ.
void undo(HarnessApp& h, bool redo = false) {
  h.frame({key(keys::kZ, true, command(redo)), key(keys::kZ, false, command(redo))});
  acceptance_settle_frames(h.app);
}

std::string history_label(const AppState& state) {
  const auto& entries = state.sound->history->entries;
  // Calling back() on an empty list is undefined, so an empty history gives an empty label.
  return entries.empty() ? std::string() : std::string(entries.back().label);
}

double macro_value(const synth::Patch& patch, synth::MacroId id) {
  for (const synth::MacroSpec& macro : patch.macros) {
    if (macro.id == id) return macro.value.widened();
  }
  // ADD_FAILURE records the error without returning, so a number is still needed after it.
  ADD_FAILURE() << "no macro " << id;
  return -1.0;
}

TEST(MacrosAndRoutes, AFaderDragReachesTheEngineEveryFrameAndIsOneUndoStep) {
  auto h = program();
  // The index counts from zero: 3 loads the sound that the message below calls factory sound 4.
  apply_app_action(h->state(), factory_sound_action(3), h->context());
  acceptance_settle_frames(h->app);
  // Taking the document that loading published empties the slot, so a later take cannot mistake it
  // for one sent by the drag.
  engine::harness_take_published_document(h->harness);
  const synth::Patch before = document(*h);
  ASSERT_FALSE(before.macros.empty()) << "factory sound 4 has macros";
  const synth::MacroId id = before.macros.front().id;
  const std::string name = "sound-macro:" + std::to_string(id);
  const auto fader = ui::acceptance_find_named_entry(h->app.ui, name);
  ASSERT_TRUE(fader.has_value()) << name;
  const double start_value = macro_value(before, id);
  const std::size_t entries = h->state().sound->history->entries.size();

  // Press at the left end, move right in steps, release.
  const ui::Vec2 from{fader->rect.min.x + 4.0f, fader->rect.center().y};
  h->frame({input::PointerMoved{from}, shell_test::pointer_button(from, true)});
  // The press may already move the fader, so the value after it is the baseline for the first
  // move, and whatever it published is discarded.
  double last = macro_value(document(*h), id);
  engine::harness_take_published_document(h->harness);
  constexpr int kSteps = 6;
  const float step = (fader->rect.width() - 8.0f) / kSteps;
  for (int i = 1; i <= kSteps; ++i) {
    h->frame({input::PointerMoved{{from.x + step * static_cast<float>(i), from.y}}});
    // Taking the document removes it, so each move has to publish a new one to pass.
    const auto published = engine::harness_take_published_document(h->harness);
    ASSERT_TRUE(published.has_value()) << "frame " << i << " sent the engine nothing";
    // The value is read from the patch the engine was sent, not from the editor's own state, and
    // it must rise with every step to the right.
    const double value = macro_value(sound::program_patch(*published->patch.get()), id);
    EXPECT_GT(value, last) << "frame " << i;
    // Equal revisions mean that the engine got the newest sound within the same frame.
    EXPECT_EQ(published->revision, h->state().sound->revision);
    last = value;
  }
  const ui::Vec2 end{from.x + step * kSteps, from.y};
  h->frame({shell_test::pointer_button(end, false)});
  acceptance_settle_frames(h->app);
  EXPECT_GT(macro_value(document(*h), id), start_value);
  // Six moves changed the sound, yet the history grew by one entry for the whole press-to-release
  // gesture.
  EXPECT_EQ(h->state().sound->history->entries.size(), entries + 1) << "one gesture, one step";

  undo(*h);
  EXPECT_EQ(macro_value(document(*h), id), start_value);
  EXPECT_EQ(h->state().sound->history->entries.size(), entries);
}

TEST(MacrosAndRoutes, ARouteFromTheParameterMenuIsUndoneRedoneScaledAndRemoved) {
  auto h = program();
  // These clicks open the graph, select module 1 and filter its rows down to the one whose menu is
  // needed.
  click(*h, "menu-view");
  click(*h, "graph-open");
  acceptance_settle_frames(h->app);
  click(*h, "graph-node:1");
  acceptance_settle_frames(h->app);
  click(*h, "parameter-filter-toggle");
  ASSERT_TRUE(ui::acceptance_click_and_type(h->app.ui, "parameter-filter", "fine").has_value());
  acceptance_settle_frames(h->app);
  click(*h, "parameter-actions:1:fine");
  click(*h, "modulate:1:fine");
  acceptance_settle_frames(h->app);
  ASSERT_TRUE(h->state().views.modulations_open);
  // The window builds the route; the graph's armed jack is not used here.
  h->state().sound_editor->view.body_canvas.draft = {};
  acceptance_settle_frames(h->app);
  const synth::Patch before = document(*h);
  const std::size_t routes = before.modulations.size();

  // The last module whose first output the sound accepts as the route's
  // source (no feedback through module 1).
  synth::NodeId source = 0;
  // There is no break, so the last accepted module wins. Module 1 itself and modules without
  // outputs are skipped before the trial.
  for (const synth::NodeSpec& node : before.nodes) {
    if (node.id == kFine.node || synth::node_output_ports(node.kind).empty()) continue;
    const std::vector<sound::DesignEdit> edits{sound::DesignEdit{sound::DesignEdit::AddModulation{
        synth::ParameterModulation{{node.id, 0},
                                   kFine,
                                   synth::MappingValue::binary32(0.5f),
                                   synth::MappingValue::binary32(0.0f)}}}};
    // The trial runs the real edit rules on a transaction, and its result is only looked at, so
    // the current sound stays as it is.
    auto accepted = sound::apply_sound_edits(
        sound::begin_sound_edit_transaction(*h->state().sound, "Check"), edits);
    if (accepted && accepted->document) source = node.id;
  }
  // Zero is the starting value and here stands for no source found.
  ASSERT_NE(source, 0u) << "no module can modulate 1:fine";
  // Each selector takes two clicks, one to open its list and one to pick the entry.
  click(*h, "modulation-source-node");
  click(*h, "modulation-source-node:" + std::to_string(source));
  click(*h, "modulation-source-port");
  click(*h, "modulation-source-port:0");
  ASSERT_TRUE(
      ui::acceptance_click_type_and_enter(h->app.ui, "modulation-new-scale", "0.5").has_value());
  click(*h, "modulation-add");
  // The macro stops the test if the helper's own assertion fails; without it the document could be
  // read before the job has committed.
  ASSERT_NO_FATAL_FAILURE(finish_design_job(*h));
  synth::Patch routed = document(*h);
  ASSERT_EQ(routed.modulations.size(), routes + 1) << h->state().status_message;
  // The new route is expected at the end of the list. The reference points into routed, which is
  // assigned again further down, so it must not be used after that.
  const synth::ParameterModulation& added = routed.modulations.back();
  EXPECT_EQ(added.target, kFine);
  EXPECT_EQ(added.from, (synth::Endpoint{source, 0}));
  // 0.5 has an exact binary32 form, so the widened value can be compared without a tolerance; the
  // same holds for 0.625 below.
  EXPECT_EQ(added.scale.widened(), 0.5);
  EXPECT_EQ(history_label(h->state()), "Connect parameter modulation");

  undo(*h);
  EXPECT_EQ(document(*h).modulations, before.modulations);
  undo(*h, true);
  EXPECT_EQ(document(*h).modulations, routed.modulations);

  // The window's widgets are named by position in the list, so the last route of, say, three is
  // reached as modulation-scale:2.
  const std::size_t index = routed.modulations.size() - 1;
  const std::string scale = "modulation-scale:" + std::to_string(index);
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(h->app.ui, scale, "0.625").has_value());
  ASSERT_NO_FATAL_FAILURE(finish_design_job(*h));
  routed = document(*h);
  ASSERT_EQ(routed.modulations.size(), routes + 1);
  EXPECT_EQ(routed.modulations[index].scale.widened(), 0.625);
  EXPECT_EQ(routed.modulations[index].target, kFine);

  // Removing the last entry leaves the positions of the others alone, so the whole list must equal
  // the one from before the route was made.
  click(*h, "modulation-remove:" + std::to_string(index));
  ASSERT_NO_FATAL_FAILURE(finish_design_job(*h));
  EXPECT_EQ(document(*h).modulations, before.modulations);
}

TEST(MacrosAndRoutes, TheModulationWindowOpensFromTheMenuAndItsCloseButtonClosesIt) {
  auto h = program();
  click(*h, "menu-design");
  click(*h, "modulation-open");
  acceptance_settle_frames(h->app);
  ASSERT_TRUE(h->state().views.modulations_open);
  ASSERT_TRUE(ui::acceptance_find_named_entry(h->app.ui, "parameter-modulation-window"));
  click(*h, "modulation-close");
  acceptance_settle_frames(h->app);
  EXPECT_FALSE(h->state().views.modulations_open);
  EXPECT_FALSE(ui::acceptance_find_named_entry(h->app.ui, "parameter-modulation-window"));
  // With the window closed, a click on the first cable must reach the graph and bring up its
  // footer.
  click(*h, "graph-cable:0");
  acceptance_settle_frames(h->app);
  EXPECT_TRUE(ui::acceptance_find_named_entry(h->app.ui, "graph-footer"));
}

TEST(MacrosAndRoutes, ADisconnectClickedInTheFrameOfAnUndoIsRefused) {
  auto h = program();
  // Loading the factory sound below is the step that the undo takes back, so this patch is what
  // must remain at the end.
  const synth::Patch original = document(*h);
  apply_app_action(h->state(), factory_sound_action(3), h->context());
  acceptance_settle_frames(h->app);
  const synth::Patch loaded = document(*h);
  ASSERT_FALSE(loaded.cables.empty());
  // The selection holds the index and the cable itself. It is set directly so that the disconnect
  // button appears without a click on the curve.
  h->state().sound_editor->view.body_canvas.selected_cable =
      workbench::SelectedCable{0, loaded.cables[0]};
  acceptance_settle_frames(h->app);
  const auto disconnect = ui::acceptance_find_named_entry(h->app.ui, "graph-disconnect");
  ASSERT_TRUE(disconnect.has_value());
  const ui::Vec2 at = disconnect->rect.center();

  // The press gets a frame of its own; the release in the next frame completes the click, together
  // with the undo shortcut.
  h->frame({input::PointerMoved{at}, shell_test::pointer_button(at, true)});
  // The shortcut's key press and the button's release reach one frame (a
  // key release after them would be held over to the next).
  h->frame({key(keys::kZ, true, command()), shell_test::pointer_button(at, false)});
  EXPECT_EQ(h->state().sound->history->redo.size(), 1u) << "the undo ran in this frame";
  h->frame({key(keys::kZ, false, command())});
  // A refusal has to be told apart from an edit that is merely late, so any job gets four rounds
  // to finish and be collected before the result is judged.
  for (int i = 0; i < 4; ++i) {
    actions_test::wait_for_authoring_result(h->state());
    h->frame({});
  }
  acceptance_settle_frames(h->app);
  EXPECT_FALSE(h->state().authoring_job);
  // The cable belonged to the loaded sound, which the undo has just replaced. The status text
  // reports the change, and the document must show no trace of the disconnect.
  EXPECT_EQ(h->state().status_message, kSoundChangedText);
  EXPECT_EQ(document(*h), original) << "as the undo left it";
}

}  // namespace
}  // namespace macros_and_routes_test
}  // namespace veltrane::app
