// The sound workspace in the headless program on a harness engine: its
// layout at the sizes that switch it, the name field's one rename, the
// header's Save and factory sounds, the prompts about unsaved work and the
// inspected module.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/program_shell/render_frame.hpp"
#include "app/program_state/authoring_library.hpp"
#include "app/program_state/close_protocol.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_files/sound_files.hpp"
#include "app/state/app_action.hpp"
#include "app/workbench/graph/placement.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/support/temporary_folder.hpp"

namespace veltrane::app {
namespace sound_workspace_test {
namespace {

using shell_test::HarnessApp;
using shell_test::make_harness_app;

// Looks the widget up by name and throws when it is missing. A gtest ASSERT cannot stand in a
// function that returns a value, and an empty rectangle could slip through a later comparison.
// gtest reports the exception as a failure of the running test.
ui::Rect rect_of(HarnessApp& h, std::string_view name) {
  auto found = ui::acceptance_find_named_entry(h.app.ui, name);
  if (!found) throw std::runtime_error(found.error());
  return found->rect;
}
// The answer is about what the ui holds at the moment of the call, so the tests settle frames
// after changing state before they ask.
bool has(HarnessApp& h, std::string_view name) {
  return ui::acceptance_find_named_entry(h.app.ui, name).has_value();
}

// Keeps the order in which actions were applied. Comparing the result with a one-element list
// therefore checks the kind and also that nothing else was applied.
std::vector<AppActionKind> applied_kinds(const HarnessApp& h) {
  std::vector<AppActionKind> kinds;
  for (const AppAction& action : h.layer->applied) kinds.push_back(action.kind());
  return kinds;
}

// The program's own dispatch instead of the recording layer.
void dispatch_for_real(HarnessApp& h) { h.state().action_layer.reset(); }

// 1343 and 1344 lie on either side of the switch: less 24 they leave 1319, without the library
// rail, and 1320, with it. Every other named part must be there at all three sizes.
TEST(SoundWorkspace, NarrowAndWideLayoutsShowTheirParts) {
  struct Case {
    ui::Vec2 screen;
    bool rail;
  };
  // The workspace is the screen less 12 on each side: 1319 is narrow.
  const Case cases[] = {
      {{1343.0f, 820.0f}, false}, {{1344.0f, 820.0f}, true}, {{1440.0f, 900.0f}, true}};
  // Each size gets a harness of its own, and the size is set before the first frame, so no layout
  // state carries over from the case before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen.x);
    auto h = make_harness_app();
    h->app.ui.screen = c.screen;
    acceptance_settle_frames(h->app);
    for (const char* name :
         {"transport-toolbar", "patch-name", "sound-saved", "sound-choose", "sound-header",
          "sound-graph-body", "sound-output-effects-panel", "output-oscilloscope",
          "workspace-sidebar-resize", "workbench-inspector-resize", "workspace-monitor-resize"}) {
      EXPECT_TRUE(has(*h, name)) << name;
    }
    // The rail's resize handle stands for the rail itself: it is there exactly when the rail is.
    EXPECT_EQ(has(*h, "library-rail-resize"), c.rail);
    EXPECT_FALSE(has(*h, "sound-unsaved"));
    EXPECT_FLOAT_EQ(rect_of(*h, "sound-header").height(), 48.0f);
    if (c.rail) {
      // 16 % of the workspace's width, within 192 and 224.
      const float width = c.screen.x - 24.0f;
      // At 1344 the width is 1320 and 16 % of it is 211.2, rounded to 211. At 1440 it is 1416, and
      // 226.56 is held to the upper limit of 224.
      const float rail = std::round(std::clamp(0.16f * width, 192.0f, 224.0f));
      // The handle begins where the rail ends, counted from the screen's left margin of 12: at 223
      // for the 1344 screen and at 236 for the 1440 one.
      EXPECT_FLOAT_EQ(rect_of(*h, "library-rail-resize").min.x, 12.0f + rail);
    }
  }
}

TEST(SoundWorkspace, TheKeyboardStripNeedsAPaneOf730) {
  auto h = make_harness_app();
  acceptance_settle_frames(h->app);
  // The pane is what the workspace leaves below the toolbar.
  const float toolbar_bottom = rect_of(*h, "transport-toolbar").max.y;
  // Everything below the pane: from the top of the status panel to the bottom of the screen, and
  // 12 more. The 820 has to be the screen height the harness starts with, or the pane heights
  // below come out wrong.
  const float bottom_margin = 820.0f - rect_of(*h, "status-panel").min.y + 12.0f;
  // One pixel short of the limit, then the limit itself. The same harness is resized, so the strip
  // also has to appear in a program that was already running without it.
  for (const float pane : {729.0f, 730.0f}) {
    SCOPED_TRACE(pane);
    h->app.ui.screen = {1280.0f, toolbar_bottom + pane + bottom_margin};
    acceptance_settle_frames(h->app);
    // The screen height was worked out from a toolbar measured at the starting size. Had the
    // toolbar moved, the pane would no longer be 729 or 730, and the checks after this would mean
    // nothing.
    ASSERT_NEAR(rect_of(*h, "transport-toolbar").max.y, toolbar_bottom, 0.01);
    EXPECT_EQ(has(*h, "docked-keyboard-strip"), pane >= 730.0f);
    if (pane >= 730.0f) {
      EXPECT_NEAR(rect_of(*h, "docked-keyboard-strip").height(), 106.0f, 0.01);
    }
  }
}

// Runs in two halves: the recording layer shows exactly which action the field sends, then a
// second harness with the real dispatch shows what that action does to the sound.
TEST(SoundWorkspace, TypingANameQueuesOneRenameWhenEnterIsPressed) {
  auto h = make_harness_app();
  acceptance_settle_frames(h->app);
  ASSERT_TRUE(ui::acceptance_click_and_type(h->app.ui, "patch-name", "Night bass").has_value());
  ui::acceptance_settle_frames(h->app.ui);
  EXPECT_TRUE(h->layer->applied.empty()) << "nothing while the field keeps its draft";
  // The name is typed a second time over the draft. The edit expected below holds "Night bass"
  // once, so the new typing has to replace the draft and not add to it.
  ASSERT_TRUE(
      ui::acceptance_click_type_and_enter(h->app.ui, "patch-name", "Night bass").has_value());
  ASSERT_EQ(applied_kinds(*h), std::vector<AppActionKind>{AppActionKind::EditDesignNowGuarded});
  const auto& rename =
      app_action_payload<AppActionKind::EditDesignNowGuarded>(h->layer->applied.front());
  EXPECT_EQ(rename.label, kRenameLabel);
  EXPECT_EQ(rename.edits, std::vector<sound::DesignEdit>{
                              sound::DesignEdit{sound::DesignEdit::Rename{"Night bass"}}});
  // The rename carries the revision it was made from. The sound has to be at that same revision
  // still, as the action was only recorded.
  EXPECT_EQ(rename.base_revision, h->state().sound->revision);

  // Applied for real: the new name and the unsaved mark.
  auto real = make_harness_app();
  // The layer is dropped before the first frame, so the whole run goes through the real dispatch.
  // From here on the test reads the program's state and no longer the list of recorded actions.
  dispatch_for_real(*real);
  acceptance_settle_frames(real->app);
  ASSERT_TRUE(
      ui::acceptance_click_type_and_enter(real->app.ui, "patch-name", "Night bass").has_value());
  acceptance_settle_frames(real->app);
  EXPECT_EQ(sound::program_patch(*real->state().sound->current.patch()).name, "Night bass");
  EXPECT_TRUE(sound_has_unsaved_changes(real->state()));
  EXPECT_TRUE(has(*real, "sound-unsaved"));
  EXPECT_EQ(real->state().sound->history->entries.size(), 1u) << "one undo step for the rename";
}

TEST(SoundWorkspace, SaveQueuesSaveSoundWithoutALibraryFolderAndOpensSaveSoundWithOne) {
  for (const bool folder : {false, true}) {
    auto h = make_harness_app();
    if (folder)
      h->state().library->state.folder =
          library::LibraryFolder{veltrane::test::absolute_test_path("/tmp/library"), false};
    // Stale text planted in the draft. It lets the folder case tell a draft that was filled afresh
    // from one that was merely shown again.
    h->state().views.library.draft.description = "left from before";
    acceptance_settle_frames(h->app);
    ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "sound-saved").has_value());
    const LibraryPanelState& panel = h->state().views.library;
    if (folder) {
      // Opening the dialog applies no action, so nothing has been saved at this point.
      EXPECT_TRUE(applied_kinds(*h).empty());
      EXPECT_TRUE(panel.save_dialog_open);
      // The title is taken from the current patch, while the description planted above must be
      // gone.
      EXPECT_EQ(panel.draft.title, sound::program_patch(*h->state().sound->current.patch()).name);
      EXPECT_EQ(panel.draft.description, "");
    } else {
      EXPECT_EQ(applied_kinds(*h), std::vector<AppActionKind>{AppActionKind::SaveSound});
      EXPECT_FALSE(panel.save_dialog_open);
    }
  }
}

TEST(SoundWorkspace, ChooseSoundListsTheFactorySoundsAndLoadsOne) {
  auto h = make_harness_app();
  acceptance_settle_frames(h->app);
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "sound-choose").has_value());
  for (const char* name : {"sound-factory:init", "sound-factory:musical-sequence"}) {
    EXPECT_TRUE(has(*h, name)) << name;
  }
  // The result is kept so that a failed click can print its reason.
  const auto clicked = ui::acceptance_click_widget_center(h->app.ui, "sound-factory:mono-lead");
  ASSERT_TRUE(clicked.has_value()) << clicked.error();
  ASSERT_EQ(h->layer->applied.size(), 1u);
  // Ties the menu entry to its index: "mono-lead" has to stand for factory sound 13. With the
  // recording layer in place the sound is not loaded, so the action is all there is to compare.
  EXPECT_EQ(h->layer->applied.front(), factory_sound_action(13));
  EXPECT_FALSE(has(*h, "sound-factory:init")) << "the menu closed";
}

TEST(SoundWorkspace, TheInspectedModuleFollowsRemovals) {
  auto h = make_harness_app();
  dispatch_for_real(*h);
  acceptance_settle_frames(h->app);
  // A copy, taken before the removal, so the ids of the removed module and of its successor can
  // still be read afterwards.
  synth::Patch patch = sound::program_patch(*h->state().sound->current.patch());
  ASSERT_GE(patch.nodes.size(), 2u);
  // The starting point the test relies on: the first module is the inspected one. Otherwise
  // removing it would not force the inspection to move.
  ASSERT_EQ(h->state().sound_editor->view.inspected_module, patch.nodes.front().id);
  // The first module goes: the next one is inspected.
  std::vector<sound::DesignEdit> first{
      sound::DesignEdit{sound::DesignEdit::RemoveNode{patch.nodes[0].id}}};
  // Goes straight to the dispatcher without a click on the graph. std::nullopt leaves the action
  // without a gesture stamp.
  apply_queued_action(h->state(), labelled_edit_list_action("Remove", first, std::nullopt),
                      h->context());
  acceptance_settle_frames(h->app);
  EXPECT_EQ(h->state().sound_editor->view.inspected_module, patch.nodes[1].id);
}

// The graph keeps every module where it was when one is deleted, and undo
// brings the deleted one back to its own place; a factory sound loaded over
// another is placed afresh, no two modules over each other.
TEST(SoundWorkspace, ModulesKeepTheirPlacesAcrossADeleteAndItsUndo) {
  auto h = make_harness_app();
  dispatch_for_real(*h);
  acceptance_settle_frames(h->app);
  // This copy keeps the ids of the first sound through the delete, the undo and the factory sound,
  // so the deleted module can still be asked for.
  const synth::Patch patch = sound::program_patch(*h->state().sound->current.patch());
  ASSERT_GE(patch.nodes.size(), 3u);
  // Reads the cards' rectangles from the current frame, but always for the modules of the first
  // sound. Those without a card are skipped, as rect_of would throw; this is how the deleted
  // module comes to be absent from the result.
  const auto places = [&] {
    std::map<synth::NodeId, ui::Rect> seen;
    for (const synth::NodeSpec& node : patch.nodes) {
      const std::string name = "graph-node:" + std::to_string(node.id);
      if (has(*h, name)) seen[node.id] = rect_of(*h, name);
    }
    return seen;
  };
  // Returns a copy of the stored positions, so the value kept in "stored" does not change with the
  // later edits.
  const auto positions = [&] { return h->state().sound_editor->view.body_canvas.module_positions; };
  const std::map<synth::NodeId, ui::Rect> before = places();
  const auto stored = positions();
  const synth::NodeId gone = patch.nodes[1].id;
  apply_queued_action(
      h->state(),
      labelled_edit_list_action("Remove", {sound::DesignEdit{sound::DesignEdit::RemoveNode{gone}}},
                                std::nullopt),
      h->context());
  acceptance_settle_frames(h->app);
  std::map<synth::NodeId, ui::Rect> after = places();
  EXPECT_FALSE(after.contains(gone));
  // Walks the cards that are left after the delete. The check for the id comes first because at()
  // throws on a missing key.
  for (const auto& [id, rect] : after) {
    ASSERT_TRUE(before.contains(id)) << id;
    EXPECT_EQ(rect.min.x, before.at(id).min.x) << "module " << id << " moved";
    EXPECT_EQ(rect.min.y, before.at(id).min.y) << "module " << id << " moved";
  }
  apply_queued_action(h->state(), app_action(AppActionKind::Undo), h->context());
  acceptance_settle_frames(h->app);
  // Compares the whole map of positions, which also covers modules that have no card on screen.
  EXPECT_EQ(positions(), stored) << "undo puts the module back in its place";
  after = places();
  // Now the walk goes over the cards from before the delete, so the deleted module has to be among
  // those that came back.
  for (const auto& [id, rect] : before) {
    ASSERT_TRUE(after.contains(id)) << id;
    EXPECT_EQ(rect.min.x, after.at(id).min.x) << "module " << id;
    EXPECT_EQ(rect.min.y, after.at(id).min.y) << "module " << id;
  }
  // "Mono lead" over the first sound: placed afresh, no card over another;
  // undo brings the first sound's places back.
  apply_queued_action(h->state(), factory_sound_action(13), h->context());
  acceptance_settle_frames(h->app);
  // A reference into the live state and not a copy: it is used up before the undo below changes
  // the positions.
  const auto& lead = h->state().sound_editor->view.body_canvas.module_positions;
  const synth::Patch lead_patch = sound::program_patch(*h->state().sound->current.patch());
  ASSERT_EQ(lead.size(), lead_patch.nodes.size());
  // Placing the same patch again in the same viewport must give the same map. A position carried
  // over from the first sound would show up here as a difference.
  EXPECT_EQ(lead, workbench::place_graph_modules(
                      lead_patch, h->state().sound_editor->view.body_canvas.viewport_size.x,
                      h->state().sound_editor->view.body_canvas.viewport_size.y));
  apply_queued_action(h->state(), app_action(AppActionKind::Undo), h->context());
  acceptance_settle_frames(h->app);
  EXPECT_EQ(positions(), stored);
}

// The rename makes the unsaved work the prompt is about. Each request is then held in
// pending_sound_open until a button is pressed: cancel drops it and discard carries it out.
TEST(SoundWorkspace, OpeningOverUnsavedWorkAsksFirst) {
  auto h = make_harness_app();
  dispatch_for_real(*h);
  acceptance_settle_frames(h->app);
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(h->app.ui, "patch-name", "Changed").has_value());
  acceptance_settle_frames(h->app);
  ASSERT_TRUE(sound_has_unsaved_changes(h->state()));

  // Sound › New: the prompt, then Keep editing drops the request.
  apply_queued_action(h->state(), app_action(AppActionKind::NewSound), h->context());
  acceptance_settle_frames(h->app);
  for (const char* name : {"document-save", "document-discard", "document-cancel"}) {
    EXPECT_TRUE(has(*h, name)) << name;
  }
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "document-cancel").has_value());
  acceptance_settle_frames(h->app);
  EXPECT_FALSE(h->state().pending_sound_open.has_value());
  EXPECT_FALSE(has(*h, "document-discard"));
  // Cancelling leaves the edited sound as it was, with its unsaved name.
  EXPECT_EQ(sound::program_patch(*h->state().sound->current.patch()).name, "Changed");

  // A second request while the prompt shows replaces the first; Discard
  // carries out the one that waits.
  open_sound_request(h->state(), OpenSoundRequest{"/nowhere/first.kzpreset", std::nullopt});
  open_sound_request(h->state(), OpenSoundRequest{});
  ASSERT_TRUE(h->state().pending_sound_open.has_value());
  // An empty path marks the second request, which stands for a new sound; the path of the first
  // would still be here had it been kept.
  EXPECT_TRUE(h->state().pending_sound_open->path.empty());
  acceptance_settle_frames(h->app);
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "document-discard").has_value());
  acceptance_settle_frames(h->app);
  EXPECT_FALSE(h->state().pending_sound_open.has_value());
  // The new sound's name and status text show that the waiting request was carried out, and not
  // just cleared.
  EXPECT_EQ(sound::program_patch(*h->state().sound->current.patch()).name, kNewSoundName);
  EXPECT_EQ(h->state().status_message, kNewSoundCreatedText);
  EXPECT_FALSE(has(*h, "document-save"));
}

TEST(SoundWorkspace, TheCloseQuestionShowsInTheWorkspace) {
  auto h = make_harness_app();
  dispatch_for_real(*h);
  acceptance_settle_frames(h->app);
  // The flag is set directly, so the test covers only the question and its answer, not what leads
  // up to it. Its buttons have names of their own, apart from the "document-" ones of the open
  // prompt.
  h->state().shell->close_prompt_open = true;
  acceptance_settle_frames(h->app);
  EXPECT_TRUE(has(*h, "unsaved-design-discard"));
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "unsaved-design-cancel").has_value());
  acceptance_settle_frames(h->app);
  EXPECT_FALSE(h->state().shell->close_prompt_open);
}

TEST(SoundWorkspace, ViewGraphFitsTheGraphBody) {
  auto h = make_harness_app();
  acceptance_settle_frames(h->app);
  workbench::GraphCanvasState& canvas = h->state().sound_editor->view.body_canvas;
  // The zoom the first frames settle on serves as the measure of a fitted graph, so no number has
  // to be written down here.
  const float fitted = canvas.zoom;
  // The zoom and its target are set together so that they agree while the frames settle.
  canvas.zoom = canvas.target_zoom = 1.9f;
  acceptance_settle_frames(h->app);
  // Ordinary frames must leave 1.9 alone. Only then does the return to the fitted zoom below prove
  // that the request caused it.
  ASSERT_FLOAT_EQ(canvas.zoom, 1.9f);
  h->state().views.graph_fit_requested = true;
  acceptance_settle_frames(h->app);
  EXPECT_FALSE(h->state().views.graph_fit_requested) << "the request is taken once";
  EXPECT_FLOAT_EQ(canvas.zoom, fitted);
}

TEST(SoundWorkspace, PatchJsonTextShrinksToShortTextAndScrollsLongText) {
  auto h = make_harness_app();
  h->state().shell->windows.document_open = true;
  h->state().sound_editor->view.patch_json = "{}";
  acceptance_settle_frames(h->app);
  const ui::Rect window = rect_of(*h, "patch-json-inspector");
  const ui::Rect brief = rect_of(*h, "patch-json-text");
  EXPECT_LT(brief.width(), 64.0f) << "shrinks to the text";
  EXPECT_LT(brief.height(), 64.0f);
  EXPECT_GT(brief.min.y, rect_of(*h, "patch-json-apply").max.y) << "below the buttons";

  std::string long_text;
  // 400 lines of 300 characters, too much for the window in both directions, so both axes have
  // something to scroll.
  for (int line = 0; line < 400; ++line) long_text += std::string(300, 'x') + "\n";
  h->state().sound_editor->view.patch_json = long_text;
  acceptance_settle_frames(h->app);
  // The whole entry is kept and not just its rectangle, because its id is the key to the scroll
  // offset.
  const auto text = ui::acceptance_find_named_entry(h->app.ui, "patch-json-text");
  ASSERT_TRUE(text.has_value());
  EXPECT_GE(text->rect.width(), 64.0f);
  EXPECT_GE(text->rect.height(), 64.0f);
  EXPECT_LE(text->rect.max.x, window.max.x + 0.5f) << "the view stays inside its window";
  EXPECT_LE(text->rect.max.y, window.max.y + 0.5f);

  // Reads the offset the ui keeps under the text's id; if none is stored it counts as zero.
  const auto offset = [&] {
    return h->app.ui.context->memory().get_temp<ui::Vec2>(text->id).value_or(ui::Vec2{});
  };
  // The pointer moves onto the text in the same frame, ahead of the scroll event, so that the
  // wheel acts on this view.
  const auto wheel = [&](ui::Vec2 delta, ui::Modifiers modifiers) {
    ui::acceptance_run_frame(
        h->app.ui, {input::PointerMoved{text->rect.center()}, input::ScrollEvent{delta, modifiers}},
        modifiers);
    acceptance_settle_frames(h->app);
  };
  wheel({0.0f, -120.0f}, {});
  EXPECT_FLOAT_EQ(offset().y, 120.0f) << "the wheel scrolls down";
  EXPECT_FLOAT_EQ(offset().x, 0.0f);
  ui::Modifiers shift;
  shift.shift = true;
  // The wheel still turns in y: with Shift held, -50 there becomes an offset of 50 in x.
  wheel({0.0f, -50.0f}, shift);
  EXPECT_FLOAT_EQ(offset().x, 50.0f) << "Shift and the wheel scroll across";
  // A million is far past the end of the text on either axis, so the offset has to stop at its
  // limit.
  wheel({0.0f, -1.0e6f}, {});
  wheel({-1.0e6f, 0.0f}, {});
  // Clamped at the text's end in both directions.
  const ui::Vec2 end = offset();
  // The lower bounds assume at least 10 per line and 5 per character: 4000 and 1500, less the
  // visible part. The upper bound of 100000 is a tenth of the wheel's movement, so an offset that
  // was not clamped would fail.
  EXPECT_GT(end.y, 400.0f * 10.0f - text->rect.height());
  EXPECT_LT(end.y, 1.0e5f);
  EXPECT_GT(end.x, 300.0f * 5.0f - text->rect.width());
  EXPECT_LT(end.x, 1.0e5f);
}

}  // namespace
}  // namespace sound_workspace_test
}  // namespace veltrane::app
