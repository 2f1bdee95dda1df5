// The main menu bar driven by widget name through the headless program: what
// every row queues or sets, the rows' enable rules, the submenus that choose
// values, and keyboard moves between and out of menus.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program_state/authoring_library.hpp"
#include "app/program_state/frame_seams.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/state/app_action.hpp"
#include "app/state/shell/gui_memory_state.hpp"
#include "app/state/shell/menu_memory.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/menu/menu_navigation.hpp"
#include "kit/ui/toolkit/menu.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/app_shell/shell_fixture.hpp"
#include "tests/support/temporary_folder.hpp"

namespace veltrane::app {
namespace {

using shell_test::HarnessApp;
using shell_test::make_harness_app;

// Clicks menu rows by widget name in a harness app and checks what the click left behind: actions
// in the layer's `applied` list, a changed value in the state, or nothing at all. A heading must
// be clicked before its rows, because a row can be found by name only while its menu is drawn.
// Applied actions add up over the life of an app, so a test that expects a second action clears
// the list or builds a new app. This seam reports a pending job, which lets the tests compare the
// rows with and without a running design edit.
struct MenuBusyAuthoring : AuthoringSeam {
  bool job_pending(const AppState&) const override { return true; }
};

bool menu_row_named(HarnessApp& h, std::string_view name) {
  return ui::acceptance_find_named_entry(h.app.ui, name).has_value();
}

// A failed ASSERT returns from this helper alone, and the calling test goes on to its next line.
// The test is still marked as failed, but later messages may just follow from the missed click.
void menu_click(HarnessApp& h, std::string_view name) {
  auto clicked = ui::acceptance_click_widget_center(h.app.ui, name);
  ASSERT_TRUE(clicked.has_value()) << clicked.error();
}

std::vector<AppActionKind> menu_applied_kinds(HarnessApp& h) {
  std::vector<AppActionKind> kinds;
  for (const AppAction& action : h.layer->applied) kinds.push_back(action.kind());
  return kinds;
}

// Puts one entry on each side of the history so that both Undo and Redo have something to act on.
// The entry holds the current sound twice, so it describes a step that changes nothing.
void menu_add_history(AppState& state) {
  sound::SoundHistoryEntry entry{"edit", state.sound->current, state.sound->current, 0};
  state.sound->history.edit().entries.push_back(entry);
  state.sound->history.edit().redo.push_back(entry);
}

// Sets a folder and a selected entry together, directly in the state. Rows that need either one
// can then be tested without choosing a folder through the program first.
void menu_with_library(AppState& state) {
  state.library->state.folder = library::LibraryFolder{
      veltrane::test::absolute_test_path("/tmp/veltrane-menus-library"), false};
  state.library->selected =
      library::LibraryEntry{{"preset-first.kzpreset", false}, {}, "", {}, false};
}

// `queued` is compared as a whole list, so an empty one means that no action may be applied. A
// null `effect` means that the state is not checked. The last name in `path` is the row under
// test; it also labels failures and must be gone from the screen afterwards.
struct MenuRowCase {
  const char* menu;
  std::vector<const char*> path;  // submenu rows, then the row
  std::function<void(AppState&)> setup;
  std::vector<AppActionKind> queued;
  std::function<bool(const AppState&)> effect;
};

TEST(ShellMenus, EveryRowQueuesItsActionOrSetsItsFlag) {
  using K = AppActionKind;
  const auto none = [](AppState&) {};
  const MenuRowCase cases[] = {
      {"menu-file", {"open"}, none, {K::OpenSound}, nullptr},
      {"menu-file", {"save"}, none, {K::SaveSound}, nullptr},
      {"menu-file", {"save-as"}, none, {K::SaveSoundAs}, nullptr},
      {"menu-file", {"export-preview"}, none, {K::ExportPreviewWav}, nullptr},
      {"menu-file", {"export-plugin-bundle"}, none, {K::ExportPluginBundle}, nullptr},
      {"menu-file",
       {"preview-rate", "preview-rate:44100"},
       none,
       {},
       [](const AppState& s) { return s.views.preview_export_rate == 44100; }},
      {"menu-edit", {"undo"}, menu_add_history, {K::Undo}, nullptr},
      {"menu-edit", {"redo"}, menu_add_history, {K::Redo}, nullptr},
      {"menu-edit",
       {"settings-open"},
       none,
       {},
       [](const AppState& s) { return s.settings.overlay_first == 1; }},
      {"menu-sound", {"new-sound"}, none, {K::NewSound}, nullptr},
      {"menu-sound", {"sound-save-preset"}, none, {K::ChooseLibraryFolder}, nullptr},
      {"menu-sound",
       {"sound-save-preset"},
       menu_with_library,
       {},
       [](const AppState& s) {
         // With a folder the row opens the save dialog with a title already filled in and queues
         // nothing; the case before this one shows the same row without a folder, where it queues
         // `ChooseLibraryFolder`.
         return s.views.library.save_dialog_open && !s.views.library.draft.title.empty();
       }},
      {"menu-sound", {"sound-import-preset"}, menu_with_library, {K::ImportPresetFile}, nullptr},
      {"menu-sound", {"sound-export-preset"}, menu_with_library, {K::ExportPresetFile}, nullptr},
      {"menu-sound", {"sound-delete-preset"}, menu_with_library, {K::TrashLibraryPreset}, nullptr},
      // "My Sounds" opens with or without a folder (it then asks for one).
      {"menu-sound",
       {"my-sounds-open"},
       none,
       {},
       [](const AppState& s) { return s.views.library.window_open; }},
      {"menu-sound",
       {"my-sounds-open"},
       menu_with_library,
       {},
       [](const AppState& s) { return s.views.library.window_open; }},
      {"menu-design",
       {"connections-open"},
       none,
       {},
       [](const AppState& s) { return s.views.connections_open; }},
      {"menu-design",
       {"sources-open"},
       none,
       {},
       [](const AppState& s) { return s.views.sources_open; }},
      {"menu-design",
       {"tuning-open"},
       none,
       {},
       [](const AppState& s) { return s.views.tuning_open; }},
      {"menu-design",
       {"modulation-open"},
       none,
       {},
       [](const AppState& s) { return s.views.modulations_open; }},
      {"menu-design",
       {"variations-open"},
       none,
       {},
       [](const AppState& s) { return s.shell->windows.variations_open; }},
      {"menu-perform",
       {"voice-performance-open"},
       none,
       {},
       [](const AppState& s) { return s.views.voice_performance_open; }},
      {"menu-perform",
       {"musical-open"},
       none,
       {},
       [](const AppState& s) { return s.views.musical_open; }},
      {"menu-perform",
       {"performances-open"},
       none,
       {},
       [](const AppState& s) { return s.shell->windows.performance_open; }},
      {"menu-perform",
       {"midi-open"},
       none,
       {},
       [](const AppState& s) { return s.views.midi_open; }},
      {"menu-view",
       {"graph-open"},
       [](AppState& s) { s.views.editor_page = SoundEditorPage::OutputEffects; },
       {},
       [](const AppState& s) {
         // The setup starts on the output effects page, so the row has to change the page as well
         // as ask for the fit. From the graph page the first half could pass without any change.
         return s.views.editor_page == SoundEditorPage::Graph && s.views.graph_fit_requested;
       }},
      {"menu-view",
       {"signals-open"},
       none,
       {},
       [](const AppState& s) { return s.views.signals_open; }},
      {"menu-view",
       {"document-open"},
       none,
       {K::RefreshPatchJson},
       [](const AppState& s) { return s.shell->windows.document_open; }},
      {"menu-help",
       {"about-open"},
       none,
       {},
       [](const AppState& s) { return s.settings.overlay_second == 1; }},
  };
  for (const MenuRowCase& c : cases) {
    const std::string label = std::string(c.menu) + " " + c.path.back();
    auto h = make_harness_app();
    // The menus alone: the sound workspace would take View › Graph's fit
    // request in the frame that raised it.
    h->state().shell->seams.workspace = std::make_shared<WorkspaceSeam>();
    // The setup runs before the first frames, so the menus are drawn from the prepared state and
    // their rows are already enabled or disabled by it when the heading is clicked.
    c.setup(h->state());
    acceptance_settle_frames(h->app);
    menu_click(*h, c.menu);
    for (const char* row : c.path) {
      ASSERT_TRUE(menu_row_named(*h, row)) << label << ": " << row << " not drawn";
      menu_click(*h, row);
    }
    EXPECT_EQ(menu_applied_kinds(*h), c.queued) << label;
    // Cases that only queue have no effect to call, and calling an empty `std::function` throws.
    if (c.effect) {
      EXPECT_TRUE(c.effect(h->state())) << label;
    }
    EXPECT_FALSE(menu_row_named(*h, c.path.back())) << label << ": the menu closes";
  }
}

TEST(ShellMenus, LibraryRowsNeedAFolderAndNoDesignEdit) {
  const char* library_rows[] = {"sound-import-preset", "sound-export-preset",
                                "sound-delete-preset"};
  const struct {
    const char* name;
    bool folder;
    bool busy;
    bool save_enabled;
  } cases[] = {{"no folder", false, false, true}, {"design edit running", true, true, false}};
  // The two cases differ for the save row. With no folder it stays enabled, since it can ask for
  // one; with a folder and a running edit it is disabled. The three library rows must do nothing
  // in both cases.
  for (const auto& c : cases) {
    for (const char* row : library_rows) {
      // A new app for each row keeps a menu left open, or an action already applied, from changing
      // the outcome for the next row.
      auto h = make_harness_app();
      if (c.folder) menu_with_library(h->state());
      if (c.busy) h->state().shell->seams.authoring = std::make_shared<MenuBusyAuthoring>();
      acceptance_settle_frames(h->app);
      menu_click(*h, "menu-sound");
      menu_click(*h, row);
      EXPECT_TRUE(menu_applied_kinds(*h).empty()) << c.name << ": " << row;
    }
    auto h = make_harness_app();
    if (c.folder) menu_with_library(h->state());
    if (c.busy) h->state().shell->seams.authoring = std::make_shared<MenuBusyAuthoring>();
    acceptance_settle_frames(h->app);
    menu_click(*h, "menu-sound");
    menu_click(*h, "sound-save-preset");
    // Either outcome counts as enabled, because the row does one of two things: it queues a folder
    // choice when there is no folder, or opens the save dialog when there is one. A disabled row
    // does neither.
    EXPECT_EQ(!menu_applied_kinds(*h).empty() || h->state().views.library.save_dialog_open,
              c.save_enabled)
        << c.name;
  }
}

TEST(ShellMenus, ControlResponseAndRenderQualityQueueOnlyAChange) {
  for (const bool busy : {false, true}) {
    auto h = make_harness_app();
    // Design edits running leave these rows enabled.
    if (busy) h->state().shell->seams.authoring = std::make_shared<MenuBusyAuthoring>();
    acceptance_settle_frames(h->app);
    const synth::Program& program = *h->state().sound->current.patch();
    // The rows are picked from the program's present value, so the test does not depend on the
    // default. If it is `Precise`, the current row is "accurate", the other is "original", and the
    // edit must carry `binary64` false.
    const bool accurate = program.control_precision == synth::ControlPrecision::Precise;
    const char* current = accurate ? "control-response:accurate" : "control-response:original";
    const char* other = accurate ? "control-response:original" : "control-response:accurate";

    menu_click(*h, "menu-design");
    menu_click(*h, "control-response");
    menu_click(*h, current);
    EXPECT_TRUE(menu_applied_kinds(*h).empty()) << "the current choice queues nothing";
    EXPECT_FALSE(menu_row_named(*h, current)) << "and closes the menu";

    menu_click(*h, "menu-design");
    menu_click(*h, "control-response");
    menu_click(*h, other);
    ASSERT_EQ(h->layer->applied.size(), 1u) << busy;
    const auto& payload = app_action_payload<AppActionKind::EditDesignNow>(h->layer->applied[0]);
    EXPECT_EQ(payload.label, "Control response");
    ASSERT_EQ(payload.edits.size(), 1u);
    const auto* selection = std::get_if<sound::ControlPrecisionSelection>(&payload.edits[0].kind);
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->binary64, !accurate);
    EXPECT_FALSE(payload.gesture_stamp.has_value());

    // The render quality row is drawn below the control response and
    // signal path rows.
    h->layer->applied.clear();
    menu_click(*h, "menu-design");
    const auto tuning = ui::acceptance_find_named_entry(h->app.ui, "tuning-open");
    const auto modulation = ui::acceptance_find_named_entry(h->app.ui, "modulation-open");
    const auto response = ui::acceptance_find_named_entry(h->app.ui, "control-response");
    ASSERT_TRUE(tuning && modulation && response);
    // The distance from one row to the next is measured between two neighbouring rows and doubled,
    // because render quality is two rows below control response. With rows 24 points apart, for
    // example, the click lands 48 points below the centre of control response.
    const float step = 2.0f * (modulation->rect.min.y - tuning->rect.min.y);
    ui::acceptance_press_release_at(h->app.ui, response->rect.center().x,
                                    response->rect.center().y + step);
    // Indexed by the numeric value of the program's quality, so the names must stay in the order
    // of the enum: 0 is X1, 1 is X2 and 2 is X4.
    const std::string names[] = {"render-quality:X1", "render-quality:X2", "render-quality:X4"};
    const auto quality = static_cast<std::size_t>(program.quality);
    // Confirms that the computed point hit the right row before a choice is clicked; a change in
    // the order of the Design menu's rows would show up here.
    ASSERT_TRUE(menu_row_named(*h, names[quality])) << "the render quality submenu is open";
    menu_click(*h, names[quality]);
    EXPECT_TRUE(menu_applied_kinds(*h).empty());
    menu_click(*h, "menu-design");
    ui::acceptance_press_release_at(h->app.ui, response->rect.center().x,
                                    response->rect.center().y + step);
    // Takes the next quality and wraps at the end, so there is always a different choice: from X2
    // it picks X4, and from X4, index 2, it picks X1, since (2 + 1) % 3 is 0.
    menu_click(*h, names[(quality + 1) % 3]);
    ASSERT_EQ(h->layer->applied.size(), 1u);
    const auto& quality_payload =
        app_action_payload<AppActionKind::EditDesignNow>(h->layer->applied[0]);
    EXPECT_EQ(quality_payload.label, "Render quality");
    const auto* chosen = std::get_if<sound::DesignEdit::Quality>(&quality_payload.edits[0].kind);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(static_cast<std::size_t>(chosen->quality), (quality + 1) % 3);
  }
}

TEST(ShellMenus, UndoWithoutHistoryIsDisabledAndKeepsItsShortcut) {
  auto h = make_harness_app();
  acceptance_settle_frames(h->app);
  for (const char* row : {"undo", "redo"}) {
    menu_click(*h, "menu-edit");
    menu_click(*h, row);
  }
  EXPECT_TRUE(menu_applied_kinds(*h).empty());
  ui::Modifiers command;
  // Only `command` is set, not `ctrl`, and the text still reads Ctrl, so the label comes from the
  // command flag.
  command.command = true;
  EXPECT_EQ(ui::shortcut_text({command, input::keys::kZ}), "Ctrl+Z");
}

TEST(ShellMenus, PreviewRateRowShowsTheChosenRateAndQueuesNothing) {
  auto h = make_harness_app();
  acceptance_settle_frames(h->app);
  EXPECT_EQ(h->state().views.preview_export_rate, 48000u);
  // The rates lie below and far above the default of 48000, and the last one is lower again, so
  // the row must follow choices in both directions. The heading is clicked anew each time because
  // a choice closes the menu.
  for (std::uint32_t rate : {44100u, 384000u, 8000u}) {
    menu_click(*h, "menu-file");
    menu_click(*h, "preview-rate");
    const std::string row = "preview-rate:" + std::to_string(rate);
    menu_click(*h, row);
    EXPECT_EQ(h->state().views.preview_export_rate, rate);
  }
  EXPECT_TRUE(menu_applied_kinds(*h).empty());
  // The rate is written straight to the view state, so nothing passes through the action queue,
  // not even an action that the layer would ignore.
  EXPECT_EQ(h->state().shell->view.actions.counters.actions_drained, 0u);
}

// Opens a heading's menu with a click whose release frame also carries
// `keys`, the way a fast user presses a key right after clicking; returns
// the release frame's output.
ui::FrameOutput menu_open_with_keys(HarnessApp& h, std::string_view heading,
                                    std::vector<ui::InputEvent> keys) {
  const auto at = ui::acceptance_find_named_entry(h.app.ui, heading);
  EXPECT_TRUE(at.has_value()) << heading;
  // EXPECT_TRUE does not stop the function, so this return keeps the empty optional from being
  // read below.
  if (!at) return {};
  const ui::Vec2 c = at->rect.center();
  h.frame({input::PointerMoved{c}, shell_test::pointer_button(c, true)});
  // The press went into a frame of its own. The release comes first in this one and the keys
  // follow it, so they arrive in the very frame that opens the menu, before any of its rows has
  // been drawn in an earlier frame.
  std::vector<ui::InputEvent> events{input::PointerMoved{c}, shell_test::pointer_button(c, false)};
  for (ui::InputEvent& key : keys) events.push_back(std::move(key));
  return ui::acceptance_run_frame_with_input(h.app.ui, std::move(events));
}

ui::Id menu_named_id(HarnessApp& h, std::string_view name) {
  const auto entry = ui::acceptance_find_named_entry(h.app.ui, name);
  EXPECT_TRUE(entry.has_value()) << name;
  // A missing name is reported but gives a default id, so the caller goes on; a comparison with
  // that id says nothing about the widget.
  return entry ? entry->id : ui::Id{};
}

// Home goes to "open", and Down then moves on to "save". End goes to "export-plugin-bundle", the
// last row, and Down wraps round to "open". If the key were applied again on later frames, focus
// would be back on the end row after Down.
TEST(ShellMenus, HomeOrEndPressedAsTheMenuOpensFocusesItsEndRowOnce) {
  using input::keys::kEnd;
  using input::keys::kHome;
  const struct {
    ui::Key key;
    const char* focused;
    const char* after_down;  // ArrowDown steps on from the focused row
  } cases[] = {{kHome, "open", "save"}, {kEnd, "export-plugin-bundle", "open"}};
  for (const auto& c : cases) {
    auto h = make_harness_app();
    acceptance_settle_frames(h->app);
    menu_open_with_keys(*h, "menu-file",
                        {shell_test::key(c.key, true), shell_test::key(c.key, false)});
    acceptance_settle_frames(h->app);
    ASSERT_TRUE(menu_row_named(*h, "open")) << c.focused << ": the menu is open";
    EXPECT_EQ(h->context().focused(), menu_named_id(*h, c.focused));
    // The kept step is spent: the next key moves on from that row.
    h->frame(
        {shell_test::key(input::keys::kDown, true), shell_test::key(input::keys::kDown, false)});
    acceptance_settle_frames(h->app);
    EXPECT_EQ(h->context().focused(), menu_named_id(*h, c.after_down)) << c.focused;
  }
  // Without a key the click leaves focus out of the rows.
  auto h = make_harness_app();
  acceptance_settle_frames(h->app);
  menu_open_with_keys(*h, "menu-file", {});
  acceptance_settle_frames(h->app);
  ASSERT_TRUE(menu_row_named(*h, "open"));
  EXPECT_NE(h->context().focused(), menu_named_id(*h, "open"));
}

// Design › Signal path: a changed group leaves its one edit and closes the
// menu; the current row leaves none; a running design edit disables it.
TEST(ShellMenus, SignalPathQueuesOnlyAChangedChoice) {
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy);
    auto h = make_harness_app();
    if (busy) h->state().shell->seams.authoring = std::make_shared<MenuBusyAuthoring>();
    acceptance_settle_frames(h->app);
    const synth::Program& program = *h->state().sound->current.patch();
    const bool precise = program.mapping_precision == synth::NumericPrecision::Binary64;
    const char* current = precise ? "mapping-path:precise" : "mapping-path:original";
    const char* other = precise ? "mapping-path:original" : "mapping-path:precise";

    menu_click(*h, "menu-design");
    menu_click(*h, "signal-path");
    for (const char* row : {"signal-path:precise", "signal-path:original", "target-path:precise",
                            "parameter-path:original"}) {
      // The four names come from three groups of choices, which shows that the submenu draws its
      // groups together and not one behind another.
      EXPECT_TRUE(menu_row_named(*h, row)) << row;
    }
    menu_click(*h, current);
    EXPECT_TRUE(menu_applied_kinds(*h).empty()) << "the current choice queues nothing";

    // The click on the current row may have closed the menu or, with the row disabled, left it
    // open. Only what is no longer drawn is clicked again, since a second click on an open heading
    // could close it.
    if (!menu_row_named(*h, "signal-path")) menu_click(*h, "menu-design");
    if (!menu_row_named(*h, other)) menu_click(*h, "signal-path");
    menu_click(*h, other);
    if (busy) {
      EXPECT_TRUE(menu_applied_kinds(*h).empty()) << "disabled while a design edit runs";
      // With an edit running there is no action to look at, so the payload checks below are for
      // the idle case.
      continue;
    }
    ASSERT_EQ(h->layer->applied.size(), 1u);
    const auto& payload = app_action_payload<AppActionKind::EditDesignNow>(h->layer->applied[0]);
    EXPECT_EQ(payload.label, "Signal path");
    ASSERT_EQ(payload.edits.size(), 1u);
    const auto* selection = std::get_if<sound::MappingPrecisionSelection>(&payload.edits[0].kind);
    ASSERT_NE(selection, nullptr);
    // Choosing "precise" must ask for binary64 and choosing "original" must not, so the expected
    // value is the opposite of the program's present one.
    EXPECT_EQ(selection->binary64, !precise);
    EXPECT_FALSE(menu_row_named(*h, other)) << "the menu closed";
  }
}

TEST(ShellMenus, RowsKeepTheirWidthUnlessTheWidestGrowsByMoreThanHalfAPoint) {
  // Counts just the repeats asked for by the width alignment, so a pass discarded for another
  // reason is not mistaken for one.
  const auto count_alignments = [](const ui::FrameOutput& out) {
    return std::count(out.discard_reasons.begin(), out.discard_reasons.end(),
                      "align menu row widths");
  };
  auto h = make_harness_app();
  // The program's own rows stay under the menus' floor width; the updater's
  // row at the top of the Help menu is wider.
  h->state().shell->menu_seams.updater_entry = [](ui::Ui& ui) {
    kit::kit_menu_item_paint(
        kit::kit_menu_row_new("An update is ready to install, with a long description"), ui);
  };
  acceptance_settle_frames(h->app);
  // The id is derived from the heading's id by way of its popup, so the stored widths can be read
  // and changed while the menu is closed.
  const ui::Id navigation =
      kit::kit_menu_navigation_id(kit::kit_menu_heading_popup_id(menu_named_id(*h, "menu-help")));
  menu_click(*h, "menu-help");
  const auto settled = menu_navigation_state_read(h->context(), navigation);
  ASSERT_TRUE(settled.has_value());
  const float widest = settled->widest_row;
  // The widest row must exceed the floor by more than a point, because the loop stores widths up
  // to 0.6 below it. Nearer the floor, the minimum width could hide the difference that the test
  // needs.
  ASSERT_GT(widest, kit::kMenuMinimumWidth + 1.0f);
  EXPECT_EQ(settled->remembered_width, widest);
  const ui::Id about = menu_named_id(*h, "about-open");
  const float settled_row_width =
      ui::acceptance_find_named_entry(h->app.ui, "about-open")->rect.width();
  for (const float growth : {0.4f, 0.6f}) {
    h->frame({shell_test::key(input::keys::kEscape, true),
              shell_test::key(input::keys::kEscape, false)});
    acceptance_settle_frames(h->app);
    // The menu has to be closed before the width is stored, so that the next click opens it afresh
    // and compares the stored width with the rows.
    ASSERT_FALSE(menu_row_named(*h, "about-open"));
    // The rows were last laid out narrower by `growth`.
    menu_navigation_width_store(h->context(), navigation, widest - growth);
    // Keeps the output of the release frame, the one that opens the menu; a repeated layout shows
    // in its pass count and its discard reasons, not in those of the settling frames after it.
    const ui::FrameOutput opening = menu_open_with_keys(*h, "menu-help", {});
    acceptance_settle_frames(h->app);
    const auto after = menu_navigation_state_read(h->context(), navigation);
    ASSERT_TRUE(after.has_value());
    ASSERT_EQ(menu_named_id(*h, "about-open"), about);
    // At 0.4 the rows have grown by less than half a point: one pass, and the stored width stays
    // 0.4 below the widest row. At 0.6 the layout is repeated once, and the full width is
    // remembered and drawn.
    if (growth < 0.5f) {
      EXPECT_EQ(count_alignments(opening), 0) << growth;
      EXPECT_EQ(opening.passes, 1);
      EXPECT_EQ(after->remembered_width, widest - growth) << "the width is kept";
    } else {
      EXPECT_EQ(count_alignments(opening), 1) << "one repeated layout";
      EXPECT_EQ(opening.passes, 2);
      EXPECT_EQ(after->remembered_width, widest);
      EXPECT_EQ(ui::acceptance_find_named_entry(h->app.ui, "about-open")->rect.width(),
                settled_row_width);
    }
  }
}

TEST(ShellMenus, LeftClosesASubmenuOrMovesAcrossTheBar) {
  auto h = make_harness_app();
  acceptance_settle_frames(h->app);
  // Sends press and release in one frame and then settles, so that each check sees the finished
  // result of one key. The taps build on each other, and their order is part of the test.
  const auto tap = [&](ui::Key key) {
    acceptance_run_frame_with_input(h->app,
                                    {shell_test::key(key, true), shell_test::key(key, false)});
    acceptance_settle_frames(h->app);
  };
  menu_click(*h, "menu-design");
  menu_click(*h, "control-response");
  ASSERT_TRUE(menu_row_named(*h, "control-response:accurate"));
  tap(input::keys::kLeft);
  EXPECT_FALSE(menu_row_named(*h, "control-response:accurate")) << "the submenu closes";
  EXPECT_TRUE(menu_row_named(*h, "connections-open")) << "its menu stays open";

  // With no submenu open, the same key now leaves the menu itself and opens its neighbour. The row
  // names tell which menu is drawn: "connections-open" is in Design and "new-sound" in Sound.
  tap(input::keys::kLeft);
  EXPECT_FALSE(menu_row_named(*h, "connections-open"));
  EXPECT_TRUE(menu_row_named(*h, "new-sound")) << "the Sound menu, left of Design, opens";
  // Right undoes the last move and brings Design back, so Escape below has an open menu to close.
  tap(input::keys::kRight);
  EXPECT_TRUE(menu_row_named(*h, "connections-open"));
  tap(input::keys::kEscape);
  EXPECT_FALSE(menu_row_named(*h, "connections-open"));
}

}  // namespace
}  // namespace veltrane::app
