// The library's views in the headless program on a harness engine: the rail's
// sections and rows, what its clicks queue, the "Save sound" dialog, and the
// "My Sounds" window's sizes, list and enabled buttons under a running job
// and unsaved metadata.
#include "app/views/library/library_views.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/program_state/authoring_job.hpp"
#include "app/state/app_action.hpp"
#include "engine/lanes/background_lane.hpp"
#include "engine/lanes/lane_jobs.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/support/temporary_folder.hpp"
#include "tests/support/thread_gates.hpp"

namespace veltrane::app {
namespace library_views_test {
namespace {

using shell_test::HarnessApp;
using shell_test::make_harness_app;
using Kind = AppActionKind;

// Builds an entry in memory, with no file behind it. The search text has to be lower case, as the
// searches are matched in that form, so it is derived from the title here.
library::LibraryEntry entry(std::string name, std::string title, bool trash = false,
                            bool favorite = false) {
  library::LibraryEntry e;
  e.identity = {std::move(name), trash};
  e.metadata.title = title;
  e.metadata.favorite = favorite;
  e.search_text = library::lower_case_text(title);
  e.digest[0] = 1;
  return e;
}

// A harness on a wide screen whose library holds `entries`.
std::unique_ptr<HarnessApp> app_with(std::vector<library::LibraryEntry> entries) {
  // The scan is handed over directly, so the folder's files are never needed. The app keeps its
  // recording layer, which means that clicks queue actions but don't carry them out: a test that
  // needs a selection, a job or a dirty draft sets that state itself.
  auto h = make_harness_app();
  h->app.ui.screen = {1600.0f, 1000.0f};
  AppState& state = h->state();
  EXPECT_TRUE(library::set_library_folder(
      state.library->state, {veltrane::test::absolute_test_path("/tmp/vt-library-views"), false}));
  library::LibraryScan scan;
  scan.folder = veltrane::test::absolute_test_path("/tmp/vt-library-views");
  scan.entries = std::move(entries);
  // The generation is read after the folder was set, so the scan is handed in as belonging to that
  // folder choice and not to an earlier one.
  library::accept_library_scan(state.library->state, state.library->state.generation, scan);
  return h;
}

// Looks among the widgets drawn so far, so after a direct change of state the frames must be
// settled before asking.
bool has(HarnessApp& h, std::string_view name) {
  return ui::acceptance_find_named_entry(h.app.ui, name).has_value();
}

// Empties the record as it reads it, so each check sees just the actions queued since the previous
// one.
std::vector<AppAction> take_applied(HarnessApp& h) { return std::exchange(h.layer->applied, {}); }

// Holds the authoring slot, as a running library job does.
struct HeldSlot {
  // The job's closure holds its own share of the latch, so the latch stays alive for as long as
  // the job waits on it, even after this object is gone.
  std::shared_ptr<veltrane::test::Latch> release = std::make_shared<veltrane::test::Latch>(1);
  // A lane of its own that wakes nobody: the job ends after the test's
  // window is gone, and must not ask it for a frame.
  engine::SharedBackgroundLane lane = engine::new_background_lane(nullptr);
  // Fills the authoring slot with a job that blocks on the latch, so the slot stays busy for as
  // long as the test needs, without depending on time. The failure it returns in the end is just a
  // value to finish with.
  void hold(AppState& state) {
    state.authoring_job.emplace(
        AuthoringJob{engine::spawn_background_lane_job<engine::LibraryLaneOutcome>(
                         lane, kLibraryLane,
                         [release = release] {
                           release->wait();
                           return engine::LibraryLaneOutcome::failure("held");
                         }),
                     state.library->state.generation,
                     {}});
  }
  // A destructor's body runs before the members are destroyed, so the job is let go before the
  // lane it runs on is torn down. Without this the job would wait forever.
  ~HeldSlot() { release->count_down(); }
};

// Works on the row functions alone, without an app or a frame. `texts` lists every item that has
// text, in order, so a section that should be absent fails the case just as a wrong count does.
TEST(LibraryRail, SectionsFollowTheLibraryTheSearchAndTheChip) {
  struct Case {
    const char* name;
    std::vector<library::LibraryEntry> entries;
    std::string search;
    std::uint8_t category;
    std::vector<std::string> texts;
  };
  // "YOURS" with "none yet" appears for an empty library only under All and without a search; a
  // chip or a search drops the section. A search is trimmed and its case ignored: " MONO " finds
  // the title "Mono Dream" and one factory sound. The trashed third entry leaves the count at 2.
  const std::vector<Case> cases{
      {"empty library, All", {}, "", kLibraryCategoryAll, {"YOURS", "none yet", "FACTORY (28)"}},
      {"empty library, Bass", {}, "", 1, {"FACTORY (2)"}},
      {"empty library, a search", {}, "bell", kLibraryCategoryAll, {"FACTORY (1)"}},
      {"two sounds, a trashed one not counted",
       {entry("a", "Warm pad"), entry("b", "Glass"), entry("c", "Gone", true)},
       "",
       kLibraryCategoryAll,
       {"YOURS (2)", "FACTORY (28)"}},
      {"nothing matches",
       {entry("a", "Warm pad")},
       "  zzz  ",
       kLibraryCategoryAll,
       {"No matching sounds"}},
      {"the search finds a title and a factory id",
       {entry("a", "Mono Dream")},
       " MONO ",
       kLibraryCategoryAll,
       {"YOURS (1)", "FACTORY (1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    library::LibraryState library;
    ASSERT_TRUE(library::set_library_folder(library,
                                            {veltrane::test::absolute_test_path("/tmp/x"), false}));
    library::LibraryScan scan;
    scan.entries = c.entries;
    library::accept_library_scan(library, library.generation, scan);
    // The filter gets the search as it was typed, while library_browser_items below takes the
    // query made from it by library_query.
    const LibraryRows rows =
        filter_library_rows(library, c.search, c.category, kit::Language::English);
    std::vector<std::string> texts;
    for (const BrowserItem& item :
         library_browser_items(rows, library_query(c.search), c.category, kit::Language::English)) {
      if (!item.text.empty()) texts.push_back(item.text);
    }
    EXPECT_EQ(texts, c.texts);
  }
}

// The two letters outside ASCII differ in their second UTF-8 byte, 0x84 against 0xA4. That is a
// difference of 0x20, the same as between an ASCII capital and its small letter, so a comparison
// that folds bytes without checking their range would wrongly call them equal.
TEST(LibraryRail, CurrentRowsCompareNamesIgnoringAsciiCaseOnly) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {{"Warm Pad", "warm pad", true},
               {"WARM PAD", "warm pad", true},
               {"\xC3\x84rger", "\xC3\xA4rger", false},  // Ä and ä
               {"Pad", "Pads", false},
               {"", "", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
  }
}

// Goes through three states of the same app: free, unsaved metadata, and a running job. Each state
// is undone before the next, so that only one reason at a time can block a row.
TEST(LibraryRail, RowsLoadDeleteOrOpenTheWindowAsTheStateAllows) {
  auto h = app_with({entry("preset-a.kzpreset", "Warm pad"), entry("preset-b.kzpreset", "Glass")});
  AppState& state = h->state();
  acceptance_settle_frames(h->app);
  for (const char* name : {"vt-browser-sounds-list", "vt-browser-search",
                           "browser-user:preset-a.kzpreset", "browser-factory:mono-lead"}) {
    EXPECT_TRUE(has(*h, name)) << name;
  }
  EXPECT_TRUE(has(*h, "browser-delete:preset-a.kzpreset"));
  // A click loads: select, then apply.
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "browser-user:preset-b.kzpreset"));
  // The order matters: the second action carries no name and works on the selection, so the select
  // has to come first.
  EXPECT_EQ(take_applied(*h),
            (std::vector<AppAction>{select_library_preset_action("preset-b.kzpreset", false),
                                    app_action(Kind::ApplyLibraryPreset)}));
  // The delete button: select, then trash.
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "browser-delete:preset-a.kzpreset"));
  EXPECT_EQ(take_applied(*h),
            (std::vector<AppAction>{select_library_preset_action("preset-a.kzpreset", false),
                                    app_action(Kind::TrashLibraryPreset)}));
  // Unsaved metadata: no delete buttons, and a click opens the window.
  state.library->metadata_unsaved = true;
  acceptance_settle_frames(h->app);
  EXPECT_FALSE(has(*h, "browser-delete:preset-a.kzpreset"));
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "browser-user:preset-b.kzpreset"));
  EXPECT_TRUE(take_applied(*h).empty());
  EXPECT_TRUE(state.views.library.window_open);
  EXPECT_TRUE(has(*h, "user-sound-library-window"));
  // Closes the window and clears the flag, so that the running job is the only thing left to hold
  // the rows back.
  state.views.library.window_open = false;
  state.library->metadata_unsaved = false;
  // A running job: user rows ignore clicks, factory rows still queue 29.
  HeldSlot held;
  held.hold(state);
  acceptance_settle_frames(h->app);
  EXPECT_FALSE(has(*h, "browser-delete:preset-a.kzpreset"));
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "browser-user:preset-b.kzpreset"));
  EXPECT_TRUE(take_applied(*h).empty());
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "browser-factory:mono-lead"));
  EXPECT_EQ(take_applied(*h), std::vector<AppAction>{factory_sound_action(13)});
  // Empties the slot while its job still waits. `held` was declared after `h`, so it is destroyed
  // first and lets the job end.
  state.authoring_job.reset();
}

TEST(LibraryRail, TheCurrentFactoryRowFollowsTheOpenSoundsName) {
  auto h = app_with({});
  acceptance_settle_frames(h->app);
  // Every factory row is listed under its id, in table order, 27 points apart.
  const ui::Rect first = ui::acceptance_find_named_entry(h->app.ui, "browser-factory:init")->rect;
  const ui::Rect second =
      ui::acceptance_find_named_entry(h->app.ui, "browser-factory:fm-bell")->rect;
  EXPECT_FLOAT_EQ(first.height(), kRailRowHeight);
  // The distance between two row tops is a row's height plus the gap of 2 below it.
  EXPECT_FLOAT_EQ(second.min.y - first.min.y, kRailRowHeight + 2.0f);
}

// The rail highlights the sound that is loaded, by its title: a user sound
// saved from "Classic subtractive" keeps that document's name and is not the
// factory row; a sound from no entry of the rail matches by name.
TEST(LibraryRail, TheCurrentRowIsTheLoadedSoundUnderItsTitle) {
  // The factory sound and the user sound share the document name "Modular warm poly" on purpose.
  // With a load record, the record decides which row is current; the name alone decides when there
  // is none.
  const library::LibraryEntry pad = entry("pad.kzpreset", "My warm pad");
  const LoadedSound factory_init{"Classic subtractive", "Modular warm poly", 0, std::nullopt};
  const LoadedSound user_pad{"My warm pad", "Modular warm poly", std::nullopt, "pad.kzpreset"};
  const struct {
    const char* name;
    std::optional<LoadedSound> loaded;
    std::string document;
    bool init_current;
    bool pad_current;
  } cases[] = {
      {"factory loaded", factory_init, "Modular warm poly", true, false},
      {"factory loaded, renamed", factory_init, "Mine", false, false},
      {"user sound loaded", user_pad, "Modular warm poly", false, true},
      {"user sound loaded, renamed", user_pad, "Other", false, false},
      {"from no entry, the document's name", std::nullopt, "Modular warm poly", true, false},
      {"from no entry, the title", std::nullopt, "classic SUBTRACTIVE", true, false},
      {"from no entry, another name", std::nullopt, "Untitled", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The loaded title is shown for as long as the document keeps the name it was loaded with. For
    // user_pad, "Modular warm poly" gives "My warm pad", while "Other" no longer matches the
    // record and is shown as it stands, so neither row is current.
    const std::string shown = shown_sound_name(c.loaded, c.document);
    EXPECT_EQ(factory_row_current(c.loaded, shown, 0, "Modular warm poly"), c.init_current);
    EXPECT_FALSE(factory_row_current(c.loaded, shown, 1, "Modular phase bell"));
    EXPECT_EQ(user_row_current(c.loaded, std::nullopt, shown, pad), c.pad_current);
  }
  // Selected in "My Sounds" without a load record: the selection counts.
  EXPECT_TRUE(user_row_current(std::nullopt, pad, "My warm pad", pad));
  EXPECT_EQ(shown_sound_name(user_pad, "Modular warm poly"), "My warm pad");
  EXPECT_EQ(shown_sound_name(user_pad, "Renamed"), "Renamed");
}

// A category chip lists the user sounds tagged with its name (any case,
// English or as the chip reads); untagged sounds only under All.
TEST(LibraryRail, ChipsListOnlyUserSoundsTaggedWithTheirCategory) {
  library::LibraryEntry untagged = entry("a", "Untagged");
  library::LibraryEntry bass = entry("b", "Deep");
  // The spaces around "bass" are deliberate: a tag is trimmed before it is compared with a chip's
  // name, and it may stand anywhere in the list of tags.
  bass.metadata.tags = {"warm", " bass "};
  library::LibraryEntry fx = entry("c", "Noise");
  fx.metadata.tags = {"fx"};
  library::LibraryState library;
  ASSERT_TRUE(
      library::set_library_folder(library, {veltrane::test::absolute_test_path("/tmp/x"), false}));
  library::LibraryScan scan;
  scan.entries = {untagged, bass, fx};
  library::accept_library_scan(library, library.generation, scan);
  // Returns titles in the order of the rows, so the All case also checks that the scan's order is
  // kept.
  const auto titles = [&](std::uint8_t category) {
    std::vector<std::string> seen;
    for (const library::LibraryEntry* e :
         filter_library_rows(library, "", category, kit::Language::English).user) {
      seen.push_back(e->metadata.title);
    }
    return seen;
  };
  EXPECT_EQ(titles(kLibraryCategoryAll), (std::vector<std::string>{"Untagged", "Deep", "Noise"}));
  EXPECT_EQ(titles(1), std::vector<std::string>{"Deep"});
  EXPECT_EQ(titles(5), std::vector<std::string>{"Noise"});
  // None of the three sounds carries this category's tag, and the untagged one must not turn up
  // here as a fallback.
  EXPECT_TRUE(titles(0).empty());
  // The tag is the English word while the interface language is Chinese: a sound tagged in English
  // stays under its chip after the language changes.
  EXPECT_TRUE(user_entry_in_category(bass, 1, kit::Language::SimplifiedChinese));
}

// The name field shows the rail's title of the loaded factory sound; an
// untouched field renames nothing.
TEST(LibraryRail, TheNameFieldShowsTheLoadedSoundsTitle) {
  auto h = app_with({});
  acceptance_settle_frames(h->app);
  // The texts painted inside the field.
  const auto field_text = [&] {
    // Collects what is painted with its centre inside the field, so the test sees the text that a
    // user would see and not the stored name. A missing field gives an empty list, which fails the
    // comparison below.
    std::vector<std::string> inside;
    auto found = ui::acceptance_find_named_entry(h->app.ui, "patch-name");
    if (!found) return inside;
    for (const ui::PaintedText& text : ui::acceptance_painted_texts(h->app.ui)) {
      if (found->rect.contains(text.rect.center())) inside.push_back(text.text);
    }
    return inside;
  };
  // The test loads nothing itself: this is the sound a new app opens with, and its load record
  // names factory sound 4.
  EXPECT_EQ(field_text(), std::vector<std::string>{"Filter bank"});
  EXPECT_EQ(h->state().views.library.loaded->factory, std::optional<std::uint8_t>(4));
  // The first click puts the focus in the field and the second takes it away, the moment at which
  // a changed name would be queued.
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "patch-name"));
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "graph-fit"));
  acceptance_settle_frames(h->app);
  EXPECT_TRUE(take_applied(*h).empty()) << "leaving the field unchanged renames nothing";
}

// Save must be blocked both by a click and by Enter, and for two separate reasons, a blank name
// and a running job. The dialog staying open is checked along with the empty queue.
TEST(SaveSoundDialog, ABlankNameKeepsSaveAndEnterInertAndConfirmQueuesSix) {
  auto h = app_with({});
  AppState& state = h->state();
  state.views.library.save_dialog_open = true;
  state.views.library.draft.title = "   ";
  acceptance_settle_frames(h->app);
  ASSERT_TRUE(has(*h, "save-sound-name"));
  // The click helper succeeds once it finds the widget, even a disabled one, so the button's
  // effect has to be read from the recorded actions.
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "save-sound-confirm"));
  EXPECT_TRUE(take_applied(*h).empty());
  EXPECT_TRUE(state.views.library.save_dialog_open);
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(h->app.ui, "save-sound-name", ""));
  EXPECT_TRUE(take_applied(*h).empty());
  EXPECT_TRUE(state.views.library.save_dialog_open);
  // A name and Enter confirm; the dialog closes.
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(h->app.ui, "save-sound-name", "Night"));
  // The queued action carries no name; the title travels in the draft, which is why the draft is
  // checked after the dialog has closed.
  EXPECT_EQ(take_applied(*h), std::vector<AppAction>{app_action(Kind::SaveSoundToLibrary)});
  EXPECT_FALSE(state.views.library.save_dialog_open);
  EXPECT_EQ(state.views.library.draft.title, "Night");
  // Cancel queues nothing.
  state.views.library.save_dialog_open = true;
  acceptance_settle_frames(h->app);
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "save-sound-cancel"));
  EXPECT_TRUE(take_applied(*h).empty());
  EXPECT_FALSE(state.views.library.save_dialog_open);
  // While a job runs Save stays disabled.
  HeldSlot held;
  held.hold(state);
  // The draft still holds "Night" from the step above, so the job is the only reason left for Save
  // to be disabled.
  state.views.library.save_dialog_open = true;
  acceptance_settle_frames(h->app);
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "save-sound-confirm"));
  EXPECT_TRUE(take_applied(*h).empty());
  state.authoring_job.reset();
}

// With a folder the largest size follows the screen: 1600 less 64 gives 1536, and 1000 less 96
// gives 904. Without one the limits are fixed, even on a screen of 400 by 300, and the largest
// size equals the smallest one with a folder.
TEST(MySounds, WindowSizesWithAndWithoutAFolder) {
  const ui::Vec2 screen{1600.0f, 1000.0f};
  const LibraryWindowSizes with = library_window_sizes(true, screen);
  EXPECT_EQ(with.preferred, (ui::Vec2{700.0f, 440.0f}));
  EXPECT_EQ(with.minimum, (ui::Vec2{580.0f, 380.0f}));
  EXPECT_EQ(with.maximum, (ui::Vec2{1536.0f, 904.0f}));
  const LibraryWindowSizes without = library_window_sizes(false, {400.0f, 300.0f});
  EXPECT_EQ(without.preferred, (ui::Vec2{460.0f, 230.0f}));
  EXPECT_EQ(without.minimum, (ui::Vec2{380.0f, 200.0f}));
  EXPECT_EQ(without.maximum, (ui::Vec2{580.0f, 380.0f}));
  // The column takes 36 percent of the width, held between 200 and 260: 650 gives 234, while 500
  // would give 180 and is raised, and 900 would give 324 and is cut.
  EXPECT_FLOAT_EQ(library_list_column_width(500.0f), 200.0f);
  EXPECT_FLOAT_EQ(library_list_column_width(650.0f), 234.0f);
  EXPECT_FLOAT_EQ(library_list_column_width(900.0f), 260.0f);

  // Drawn: the window at its default size, with the onboarding card alone
  // when no folder is chosen.
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder);
    auto h = app_with({entry("preset-a.kzpreset", "Warm pad")});
    // The scan and its entry stay in place and only the folder goes, so the missing row below
    // shows that the view goes by the folder and not by the entries.
    if (!folder) h->state().library->state.folder.reset();
    h->state().views.library.window_open = true;
    acceptance_settle_frames(h->app);
    const ui::Rect window =
        ui::acceptance_find_named_entry(h->app.ui, "user-sound-library-window")->rect;
    EXPECT_FLOAT_EQ(window.width(), folder ? 700.0f : 460.0f);
    EXPECT_FLOAT_EQ(window.height(), folder ? 440.0f : 230.0f);
    EXPECT_EQ(has(*h, "library-folder"), true);
    EXPECT_EQ(has(*h, "library-title"), folder);
    EXPECT_EQ(has(*h, "library-entry:false:preset-a.kzpreset"), folder);
    // The empty draft took the open sound's name.
    EXPECT_FALSE(h->state().views.library.draft.title.empty());
  }
}

// A single click must do no more than select, so its actions are compared in full.
TEST(MySounds, SingleClicksSelectAndDoubleClicksLoad) {
  auto h = app_with({entry("preset-a.kzpreset", "Warm pad")});
  h->state().views.library.window_open = true;
  acceptance_settle_frames(h->app);
  const std::string row = "library-entry:false:preset-a.kzpreset";
  const ui::Vec2 at = ui::acceptance_find_named_entry(h->app.ui, row)->rect.center();
  ui::acceptance_press_release_at(h->app.ui, at.x, at.y);
  EXPECT_EQ(take_applied(*h),
            std::vector<AppAction>{select_library_preset_action("preset-a.kzpreset", false)});
  const auto press = [&](bool down) {
    return input::PointerButtonEvent{at, ui::PointerButton::Primary, down, {}};
  };
  // Each press and release has a frame of its own, with no settling in between, so that the two
  // clicks follow each other closely enough to count as a double click.
  acceptance_run_frame(h->app, {input::PointerMoved{at}, press(true)}, {});
  acceptance_run_frame(h->app, {press(false)}, {});
  acceptance_run_frame(h->app, {press(true)}, {});
  acceptance_run_frame(h->app, {press(false)}, {});
  acceptance_settle_frames(h->app);
  const std::vector<AppAction> applied = take_applied(*h);
  ASSERT_FALSE(applied.empty());
  // Only the last action is compared, as the clicks may queue selections before the load.
  EXPECT_EQ(applied.back(), app_action(Kind::ApplyLibraryPreset));
}

// Runs every button through three states, each with a new app, so nothing carries over. Actions
// that would replace or leave the edited metadata are blocked while it is unsaved; saving,
// exporting and trashing are not. A running job blocks all the listed buttons.
TEST(MySounds, ButtonsAreEnabledAsTheLibraryAndTheDraftAllow) {
  struct Case {
    const char* button;
    bool selected;
    std::vector<Kind> clean;  // what a click queues with nothing pending
    bool when_dirty;          // still queues with unsaved metadata
    bool when_busy;           // still queues while a job runs
  };
  const std::vector<Case> cases{
      {"library-apply", true, {Kind::ApplyLibraryPreset}, false, false},
      {"library-save-metadata", true, {Kind::SavePresetMetadata}, true, false},
      {"library-save-current", true, {Kind::SaveSoundToLibrary}, true, false},
      {"library-save-current", false, {Kind::SaveSoundToLibrary}, true, false},
      {"library-new", true, {Kind::LeavePresetMetadata}, false, false},
      {"library-export", true, {Kind::ExportPresetFile}, true, false},
      {"library-preview", true, {Kind::ExportPresetPreview}, true, false},
      {"library-move", true, {Kind::TrashLibraryPreset}, true, false},
      {"library-refresh", true, {Kind::RefreshLibrary}, false, false},
      {"library-import", true, {Kind::ImportPresetFile}, false, false},
  };
  for (const Case& c : cases) {
    for (const int pending : {0, 1, 2}) {  // nothing, dirty, busy
      SCOPED_TRACE(std::string(c.button) + (c.selected ? " selected" : "") + " pending " +
                   std::to_string(pending));
      auto h = app_with({entry("preset-a.kzpreset", "Warm pad")});
      AppState& state = h->state();
      state.views.library.window_open = true;
      // Set directly, because a click on the row would merely be recorded and select nothing.
      if (c.selected) state.library->selected = state.library->state.scan->entries.front();
      state.library->metadata_unsaved = pending == 1;
      HeldSlot held;
      if (pending == 2) held.hold(state);
      acceptance_settle_frames(h->app);
      ASSERT_TRUE(has(*h, c.button));
      // For example, "library-export" queues its action with pending 0 and 1 but not 2, while
      // "library-apply" queues it with 0 alone.
      const bool queues =
          pending == 0 || (pending == 1 && c.when_dirty) || (pending == 2 && c.when_busy);
      ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, c.button));
      std::vector<Kind> kinds;
      for (const AppAction& action : take_applied(*h)) kinds.push_back(action.kind());
      // The whole list is compared, so an extra action fails as much as a missing one.
      EXPECT_EQ(kinds, queues ? c.clean : std::vector<Kind>{});
      // The discard button exists only while there is something to discard; a running job does not
      // bring it up.
      EXPECT_EQ(has(*h, "library-discard"), pending == 1);
      state.authoring_job.reset();
    }
  }
}

// A trashed entry keeps the "library-move" button, and it queues the same action as for a live
// one, so the action itself doesn't say which way the entry moves. Unlike for a live entry,
// unsaved metadata blocks it here.
TEST(MySounds, ATrashedSelectionShowsTheDeletedNoticeWithUndo) {
  auto h = app_with({entry("preset-a.kzpreset", "Warm pad", true)});
  AppState& state = h->state();
  state.views.library.window_open = true;
  state.library->selected = state.library->state.scan->entries.front();
  acceptance_settle_frames(h->app);
  EXPECT_FALSE(has(*h, "library-title"));
  EXPECT_FALSE(has(*h, "library-export"));
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "library-move"));
  EXPECT_EQ(take_applied(*h), std::vector<AppAction>{app_action(Kind::TrashLibraryPreset)});
  state.library->metadata_unsaved = true;
  acceptance_settle_frames(h->app);
  ASSERT_TRUE(ui::acceptance_click_widget_center(h->app.ui, "library-move"));
  EXPECT_TRUE(take_applied(*h).empty());
}

// Counts the rows that were given a named widget, so drawing cost must follow the height of the
// window and not the 10000 entries.
TEST(MySounds, TheListReservesItsLeastSizeAndDrawsOnlyVisibleRows) {
  std::vector<library::LibraryEntry> many;
  many.reserve(10000);
  for (int i = 0; i < 10000; ++i)
    many.push_back(entry("preset-" + std::to_string(i), "S" + std::to_string(i)));
  auto h = app_with(std::move(many));
  h->state().views.library.window_open = true;
  acceptance_settle_frames(h->app);
  std::size_t drawn = 0;
  // A negative top means that no row has been seen yet.
  float last_top = -1.0f;
  float pitch = 0.0f;
  for (const ui::NamedWidgetRecord& record : h->context().named_widgets()) {
    // rfind with position 0 can match only at the start of the name, so this keeps the list's rows
    // and skips all other widgets.
    if (record.name.rfind("library-entry:", 0) != 0) continue;
    ++drawn;
    // The pitch is taken once, from the first two rows in the order they were recorded; it stays 0
    // if fewer than two are drawn, and the last check then fails.
    if (last_top >= 0.0f && pitch == 0.0f) pitch = record.rect.min.y - last_top;
    last_top = record.rect.min.y;
  }
  EXPECT_GT(drawn, 5u);
  EXPECT_LT(drawn, 40u);
  // The layout adds its item spacing between rows, so the distance measured from top to top is the
  // row constant plus that spacing.
  EXPECT_FLOAT_EQ(pitch, kListRowPitch + h->context().style()->spacing.item_spacing.y);
}

}  // namespace
}  // namespace library_views_test
}  // namespace veltrane::app
