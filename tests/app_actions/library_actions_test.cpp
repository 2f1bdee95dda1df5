/*
 * Library actions are sent through apply_app_action to a real application state whose library is a
 * temporary folder, then the status text, the state and the files on disk are compared with what
 * is expected. An accepted action that needs disk work puts a job in the single authoring slot,
 * and its result reaches the state when finish_job waits for it and polls. A refusal leaves its
 * text at once, so those checks read the status without polling. Dialogs are replaced by closures
 * that use up answers set by the test. HeldSlot keeps the slot occupied for the busy cases, and
 * FakeVariations supplies candidates and counts the calls made to it.
 */
#include "app/program_state/library/library_actions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/program_state/app_actions.hpp"
#include "app/program_state/authoring.hpp"
#include "app/program_state/library/library_variations.hpp"
#include "app/state/app_action.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "engine/lanes/background_lane.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "platform/fs/folder.hpp"
#include "tests/app_actions/actions_fixture.hpp"
#include "tests/support/flock_holder.hpp"
#include "tests/support/temporary_folder.hpp"
#include "tests/support/thread_gates.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;
using actions_test::make_harness_state;
using actions_test::sound_name;
using actions_test::wait_for_authoring_result;
using Kind = AppActionKind;

// Binary mode keeps line endings as stored, so two reads compare byte for byte. A file that cannot
// be opened gives an empty string, the same as an empty file.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The presets of a folder or its trash, by file name, with their bytes.
std::vector<std::pair<std::string, std::string>> presets_in(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> found;
  // A trash folder that does not exist yet counts as holding no presets, so callers can ask about
  // it without creating it.
  if (!fs::is_directory(folder)) return found;
  for (const auto& item : fs::directory_iterator(folder)) {
    // The extension test leaves out the lock file and the trash folder, which live beside the
    // presets and are not part of a snapshot.
    if (item.path().extension() == ".kzpreset") {
      found.emplace_back(item.path().filename().string(), read_bytes(item.path()));
    }
  }
  // Directory iteration has no fixed order. Sorting by name, then bytes, lets two snapshots be
  // compared with ==.
  std::sort(found.begin(), found.end());
  return found;
}

// A library folder of two presets the save job wrote, the application
// pointed at it, and dialogs answered by the test.
class LibraryActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vt-library-actions-XXXXXX").string();
    // The call works on the string's own buffer, and root_ is read from that buffer afterwards, so
    // the order of these two lines matters.
    ASSERT_NE(veltrane::test::make_temporary_folder(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "presets";
    h_ = make_harness_state();
    AppState& state = h_->app();
    // Takes the member by reference, so a test can set an answer long after SetUp. The exchange
    // empties it, so one answer serves one dialog and the next dialog without a new answer is a
    // cancel.
    const auto answer = [this](std::optional<fs::path>& next) {
      ++dialogs_;
      return desktop::SaveDialogAnswer{std::exchange(next, std::nullopt)};
    };
    state.folder_dialog = [this, answer](const desktop::FolderDialogRequest& request) {
      titles_.push_back(request.title);
      return answer(folder_answer_);
    };
    // Records the proposed file name where the folder dialog records its title. After an export,
    // titles_.back() is therefore a name such as "sound.kzpreset".
    state.save_dialog = [this, answer](const desktop::SaveDialogRequest& request) {
      titles_.push_back(request.proposed_name);
      return answer(save_answer_);
    };
    state.open_dialog = [answer, this](const desktop::OpenDialogRequest&) {
      return answer(open_answer_);
    };
    // The presets folder is not made beforehand; the assertion that follows shows that this call
    // creates it.
    point_library_at_folder_on_start(state, folder_);
    ASSERT_TRUE(fs::is_directory(folder_));
    // These go through the same save action the tests exercise. The order matters: "Second" is
    // stored last, so the open sound is shown under that title at the start of a test.
    save_named("First");
    save_named("Second");
    ASSERT_EQ(entries().size(), 2u);
    // The saves leave their own status text. Clearing it keeps a test from mistaking that text for
    // its own result.
    state.status_message.clear();
  }
  void TearDown() override { fs::remove_all(root_); }

  AppState& state() { return h_->app(); }
  void act(AppAction action) { apply_app_action(state(), std::move(action), context_); }
  void act(Kind kind) { act(app_action(kind)); }

  // The running job finished and installed by the poll.
  void finish_job() {
    // A job must be in the slot; if the action was refused, the status printed here says why. A
    // failed ASSERT leaves this function but not the calling test, which carries on with its next
    // line.
    ASSERT_TRUE(state().authoring_job.has_value()) << state().status_message;
    wait_for_authoring_result(state());
    // The wait alone changes nothing the tests look at. Status, scan and selection are updated by
    // this poll, so they are read after it.
    poll_authoring_job_result(state());
  }
  void save_named(const std::string& title) {
    state().views.library.draft = MetadataDraft{title, "", "", false};
    act(Kind::SaveSoundToLibrary);
    finish_job();
  }
  // Needs a scan to be present, since the pointer is followed unchecked. Take the reference again
  // after finish_job, because an installed result can change the list behind it.
  const std::vector<library::LibraryEntry>& entries() {
    return state().library->state.scan->entries;
  }
  // Returns the first entry with the title, so duplicates hide behind it. An unknown title throws,
  // which fails the test instead of returning a reference to nothing.
  const library::LibraryEntry& entry(const std::string& title) {
    for (const auto& e : entries()) {
      if (e.metadata.title == title) return e;
    }
    throw std::runtime_error("no entry " + title);
  }
  // Selects by file name and trash flag, the pair the action takes, and needs no finish_job: the
  // selection is there as soon as the action returns. It is itself refused while the slot is busy
  // or metadata is unsaved, so set up those conditions after calling it.
  void select(const std::string& title) {
    const library::LibraryEntry& e = entry(title);
    act(select_library_preset_action(e.identity.name, e.identity.in_trash));
    ASSERT_TRUE(state().library->selected.has_value()) << state().status_message;
  }

  std::unique_ptr<actions_test::HarnessState> h_;
  ui::Context context_;
  fs::path root_;
  fs::path folder_;
  int dialogs_ = 0;
  std::vector<std::string> titles_;
  // Empty means the user cancels. Set the matching one just before the action that opens the
  // dialog.
  std::optional<fs::path> folder_answer_;
  std::optional<fs::path> save_answer_;
  std::optional<fs::path> open_answer_;
};

// A lane job that holds the authoring slot until the test ends it.
struct HeldSlot {
  // Shared because the job can outlive this object: the job's closure holds its own copy, so the
  // latch still exists when the job wakes.
  std::shared_ptr<veltrane::test::Latch> release = std::make_shared<veltrane::test::Latch>(1);
  // A lane of its own that wakes nobody: the job ends after the test's
  // window is gone, and must not ask it for a frame.
  engine::SharedBackgroundLane lane = engine::new_background_lane(nullptr);
  // Fills the slot with a job that blocks until the latch opens. Its failure text "held" would
  // appear if the job were polled, so the test drops the job from the slot without polling.
  void hold(AppState& state) {
    state.authoring_job.emplace(
        AuthoringJob{engine::spawn_background_lane_job<engine::LibraryLaneOutcome>(
                         lane, kLibraryLane,
                         [release = release] {
                           release->wait();
                           return engine::LibraryLaneOutcome::failure("held");
                         }),
                     std::nullopt,
                     {}});
  }
  // Lets the job finish but does not wait for it. It also runs for cases that never called hold,
  // where nobody is waiting on the latch.
  ~HeldSlot() { release->count_down(); }
};

// Runs a table of refusals and cancels on one fixture, so the loop must put the state back before
// a case starts.
TEST_F(LibraryActionsTest, ChecksRefuseInTheirOrderAndChangeNothingElse) {
  // Bits to be combined: kSelected | kBusy | kDirty is 4 + 1 + 2 = 7. kStale has an effect only
  // together with kSelected, because it alters the selection.
  enum Setup : unsigned {
    kNone = 0,
    kBusy = 1,
    kDirty = 2,
    kSelected = 4,
    kTrash = 8,
    kStale = 16
  };
  struct Case {
    const char* name;
    unsigned setup;
    std::function<AppAction()> action;
    const char* status;
    int dialogs;
  };
  // Turns a plain kind into a factory, so that such rows fit the same std::function field as
  // actions carrying arguments, like select_missing.
  const auto kind = [](Kind k) { return [k] { return app_action(k); }; };
  const auto select_missing = [] {
    return select_library_preset_action("preset-none.kzpreset", false);
  };
  // Rows with both kBusy and kDirty fix which check comes first: selecting and reverting report
  // the busy slot, while applying, restoring a recipe and trashing report the unsaved edits. An
  // empty status with one dialog is a cancel, which must leave no message.
  const std::vector<Case> cases{
      {"3 busy", kBusy, kind(Kind::ChooseLibraryFolder), "Wait for the current design preparation",
       0},
      {"3 dirty", kDirty, kind(Kind::ChooseLibraryFolder), "Save or discard metadata edits first",
       0},
      {"4 dirty", kDirty, kind(Kind::RefreshLibrary), "Save or discard metadata edits first", 0},
      {"4 busy", kBusy, kind(Kind::RefreshLibrary), "Wait for the current design preparation", 0},
      {"5 busy before dirty", kBusy | kDirty, select_missing,
       "Wait for the current design preparation", 0},
      {"5 dirty", kDirty, select_missing, "Save or discard metadata edits first", 0},
      {"5 unknown", kNone, select_missing, "Choose an existing preset", 0},
      {"6 busy", kBusy, kind(Kind::SaveSoundToLibrary), "Wait for the current design preparation",
       0},
      {"7 busy", kBusy, kind(Kind::SaveCandidateToLibrary),
       "Wait for the current design preparation", 0},
      {"7 without candidates", kNone, kind(Kind::SaveCandidateToLibrary),
       "Generate candidates first", 0},
      {"8 nothing selected", kNone, kind(Kind::SavePresetMetadata), "Choose a preset first", 0},
      {"8 stale", kSelected | kStale, kind(Kind::SavePresetMetadata),
       "Preset changed; discard edits and select it again", 0},
      {"8 busy", kSelected | kBusy, kind(Kind::SavePresetMetadata),
       "Wait for the current design preparation", 0},
      {"9 dirty before busy", kSelected | kBusy | kDirty, kind(Kind::ApplyLibraryPreset),
       "Save or discard metadata edits first", 0},
      {"9 busy", kSelected | kBusy, kind(Kind::ApplyLibraryPreset),
       "Wait for the current design preparation", 0},
      {"9 stale", kSelected | kStale, kind(Kind::ApplyLibraryPreset),
       "Preset changed; discard edits and select it again", 0},
      {"9 nothing selected", kNone, kind(Kind::ApplyLibraryPreset), "Choose a preset first", 0},
      {"10 busy opens no dialog", kSelected | kBusy, kind(Kind::ExportPresetPreview),
       "Wait for the current design preparation", 0},
      {"10 dirty opens no dialog", kSelected | kDirty, kind(Kind::ExportPresetPreview),
       "Save or discard metadata edits first", 0},
      {"10 cancelled", kSelected, kind(Kind::ExportPresetPreview), "", 1},
      {"11 dirty before busy", kSelected | kBusy | kDirty, kind(Kind::RestorePresetRecipe),
       "Save or discard metadata edits first", 0},
      {"11 busy", kSelected | kBusy, kind(Kind::RestorePresetRecipe),
       "Wait for the current design preparation", 0},
      {"11 stale", kSelected | kStale, kind(Kind::RestorePresetRecipe),
       "Preset changed; discard edits and select it again", 0},
      {"12 busy", kBusy, kind(Kind::ImportPresetFile), "Wait for the current design preparation",
       0},
      {"12 cancelled", kNone, kind(Kind::ImportPresetFile), "", 1},
      {"13 busy opens no dialog", kSelected | kBusy, kind(Kind::ExportPresetFile),
       "Wait for the current design preparation", 0},
      {"13 cancelled", kSelected, kind(Kind::ExportPresetFile), "", 1},
      {"14 dirty before busy", kSelected | kBusy | kDirty, kind(Kind::TrashLibraryPreset),
       "Save or discard metadata edits first", 0},
      {"14 busy", kSelected | kBusy, kind(Kind::TrashLibraryPreset),
       "Wait for the current design preparation", 0},
      {"14 stale", kSelected | kStale, kind(Kind::TrashLibraryPreset),
       "Preset changed; discard edits and select it again", 0},
      {"14 nothing selected", kNone, kind(Kind::TrashLibraryPreset), "Choose a preset first", 0},
      {"15 busy", kBusy | kDirty, kind(Kind::RevertPresetMetadata),
       "Wait for the current design preparation", 0},
      {"16 busy", kBusy, kind(Kind::LeavePresetMetadata), "Wait for the current design preparation",
       0},
      {"16 dirty", kDirty, kind(Kind::LeavePresetMetadata), "Save or discard metadata edits first",
       0},
  };
  const auto before = presets_in(folder_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppState& s = state();
    // State left by the previous case would change which check fires. The window is closed here so
    // that finding it open later proves the refused action opened it.
    s.library->selected.reset();
    s.library->metadata_unsaved = false;
    s.views.library.window_open = false;
    if (c.setup & kSelected) {
      // Must come before the dirty flag and the held job are set, since either would make the
      // selection itself be refused.
      select("First");
      // Flips one bit of the digest in memory, leaving the file alone. The selection then no
      // longer matches the scanned entry, which is a different refusal from a file changed on
      // disk.
      if (c.setup & kStale) s.library->selected->digest[0] ^= 1;
    }
    s.library->metadata_unsaved = (c.setup & kDirty) != 0;
    // Declared inside the loop so that its destructor releases the job at the end of the same
    // case.
    HeldSlot held;
    if (c.setup & kBusy) held.hold(s);
    const std::uint64_t generation = s.library->state.generation;
    // A copy taken after the digest was altered, so the later comparison is with the stale
    // selection and not with the one first made.
    const auto selected = s.library->selected;
    s.status_message.clear();
    dialogs_ = 0;
    act(c.action());
    EXPECT_EQ(s.status_message, c.status);
    EXPECT_EQ(dialogs_, c.dialogs);
    EXPECT_EQ(s.library->state.generation, generation);
    EXPECT_EQ(s.library->selected, selected);
    // A refusal starts no job: the slot holds the test's job or none.
    EXPECT_EQ(s.authoring_job.has_value(), (c.setup & kBusy) != 0);
    // Refusing because of unsaved edits also opens the library window. Rows that are busy as well
    // are left out, since there the busy check may be the one that answers.
    if ((c.setup & kDirty) && !(c.setup & kBusy)) {
      EXPECT_TRUE(s.views.library.window_open);
    }
    // Empties the slot for the next case, whose select would otherwise be refused as busy. This
    // happens while the held job is still blocked; the latch opens just afterwards, when held is
    // destroyed.
    s.authoring_job.reset();
  }
  EXPECT_EQ(presets_in(folder_), before);
  EXPECT_TRUE(presets_in(folder_ / ".trash").empty());
}

// Tries a path that does not exist, then an existing empty folder.
TEST_F(LibraryActionsTest, ChoosingAFolderSetsItAndRescansOnlyWhenItExists) {
  AppState& s = state();
  const std::uint64_t generation = s.library->state.generation;
  folder_answer_ = root_ / "missing";
  act(Kind::ChooseLibraryFolder);
  EXPECT_EQ(titles_.back(), "Choose sound library folder");
  EXPECT_EQ(s.status_message, "Library folder does not exist");
  // An unchanged generation shows that the old folder stays in use and no rescan was begun.
  EXPECT_EQ(s.library->state.generation, generation);
  EXPECT_FALSE(s.authoring_job.has_value());

  fs::create_directories(root_ / "other");
  folder_answer_ = root_ / "other";
  // Passing true leaves the save dialog open once the folder is chosen, with the name field filled
  // in, as checked below.
  act(library_folder_choice_action(true));
  EXPECT_EQ(s.status_message, "Preparing library operation in the background");
  // The generation goes up by one when the action is applied, before the scan job has finished.
  EXPECT_EQ(s.library->state.generation, generation + 1);
  EXPECT_TRUE(s.views.library.save_dialog_open);
  // The open sound as the name field shows it.
  EXPECT_EQ(s.views.library.draft.title, open_sound_shown_name(s));
  finish_job();
  EXPECT_EQ(s.status_message, "Library refreshed");
  EXPECT_TRUE(entries().empty());
}

TEST_F(LibraryActionsTest, ADialogThatCannotBeShownSaysWhy) {
  AppState& s = state();
  // A generic lambda, so the one closure fits the three dialog hooks although their request types
  // differ.
  const auto missing = [](const auto&) {
    return desktop::SaveDialogAnswer{
        tl::unexpected(std::string("zenity could not be started (No such file or directory)"))};
  };
  s.folder_dialog = missing;
  s.save_dialog = missing;
  s.open_dialog = missing;
  const std::uint64_t generation = s.library->state.generation;
  const struct {
    Kind kind;
    const char* status;
  } cases[] = {
      {Kind::ChooseLibraryFolder,
       "No folder dialog is available: zenity could not be started (No such file or directory)"},
      {Kind::ImportPresetFile,
       "No file dialog is available: zenity could not be started (No such file or directory)"},
      {Kind::ExportPresetFile,
       "No file dialog is available: zenity could not be started (No such file or directory)"},
      {Kind::ExportPresetPreview,
       "No file dialog is available: zenity could not be started (No such file or directory)"},
  };
  // The export kinds act on the selected preset, so one must be selected for them to get as far as
  // the dialog.
  select("First");
  for (const auto& c : cases) {
    SCOPED_TRACE(app_action_kind_name(c.kind));
    act(c.kind);
    EXPECT_EQ(s.status_message, c.status);
    EXPECT_FALSE(s.authoring_job.has_value());
  }
  EXPECT_EQ(s.library->state.generation, generation);
}

// Checks the conversion from draft to metadata directly, then checks that the two saving actions
// refuse an invalid draft with the same text.
TEST_F(LibraryActionsTest, MetadataDraftsValidateAsTheStoredMetadata) {
  struct Case {
    const char* name;
    MetadataDraft draft;
    const char* error;  // empty: valid
    std::vector<std::string> tags;
  };
  // The first draft has a carriage return, a blank line and a trailing newline, and still gives
  // two tags. The long title is 513 one-byte characters, one over the limit. "Warm" and "wARM" are
  // equal once case is ignored.
  const std::vector<Case> cases{
      {"tags one per line, blank lines none",
       {"Pad", "Soft", "warm\r\n\nairy\n", true},
       "",
       {"warm", "airy"}},
      {"blank title",
       {"   ", "", "", false},
       "preset: title must be nonempty and at most 512 UTF-8 bytes",
       {}},
      {"title over 512 bytes",
       {std::string(513, 'a'), "", "", false},
       "preset: title must be nonempty and at most 512 UTF-8 bytes",
       {}},
      {"tags repeated ignoring case",
       {"Pad", "", "Warm\nwARM", false},
       "preset: tags must be nonempty, unique ignoring case, and at most 128 UTF-8 bytes",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto metadata = metadata_from_draft(c.draft);
    if (*c.error == '\0') {
      ASSERT_TRUE(metadata.has_value()) << metadata.error();
      EXPECT_EQ(metadata->tags, c.tags);
      // Converting back gives tidy text, not the text that was typed. The expected string belongs
      // to the one valid row, so another valid row would need its own.
      EXPECT_EQ(draft_from_metadata(*metadata).tags_text, "warm\nairy");
      continue;
    }
    ASSERT_FALSE(metadata.has_value());
    EXPECT_EQ(metadata.error(), c.error);
    // Kinds 6 and 8 refuse the same draft with the same text, writing nothing.
    const auto before = presets_in(folder_);
    for (const Kind k : {Kind::SaveSoundToLibrary, Kind::SavePresetMetadata}) {
      // Selecting loads the preset's metadata into the draft, so the invalid draft has to be
      // assigned after it.
      select("First");
      state().views.library.draft = c.draft;
      act(k);
      EXPECT_EQ(state().status_message, c.error);
      EXPECT_EQ(state().views.library.error_text, std::string(c.error));
      EXPECT_FALSE(state().authoring_job.has_value());
    }
    EXPECT_EQ(presets_in(folder_), before);
  }
}

// One long sequence in which later steps rely on earlier ones: the selection, the entry count and
// the sound's revision carry over from step to step.
TEST_F(LibraryActionsTest, EveryJobRunsOnTheLaneAndReportsItsText) {
  AppState& s = state();
  // Metadata.
  select("First");
  s.views.library.draft.description = "Edited";
  s.views.library.draft.tags_text = "one\ntwo";
  // The draft is written directly here, not through an edit action, so the flag has to be set by
  // hand. The save must clear it again.
  s.library->metadata_unsaved = true;
  act(Kind::SavePresetMetadata);
  EXPECT_EQ(s.status_message, "Preparing library operation in the background");
  finish_job();
  EXPECT_EQ(s.status_message, "Preset metadata saved");
  EXPECT_EQ(entry("First").metadata.description, "Edited");
  EXPECT_EQ(entry("First").metadata.tags, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(s.library->metadata_unsaved);
  // Export, then import the exported copy as a third sound.
  select("First");
  save_answer_ = root_ / "copy.kzpreset";
  act(Kind::ExportPresetFile);
  EXPECT_EQ(titles_.back(), "sound.kzpreset");
  finish_job();
  EXPECT_EQ(s.status_message, "Exported " + (root_ / "copy.kzpreset").string());
  open_answer_ = root_ / "copy.kzpreset";
  act(Kind::ImportPresetFile);
  finish_job();
  EXPECT_EQ(s.status_message, "Portable preset imported");
  // The imported file is a copy of a preset already in the folder, yet it becomes an entry of its
  // own: 2 + 1 = 3.
  EXPECT_EQ(entries().size(), 3u);
  // Apply.
  select("Second");
  const std::uint64_t revision = s.sound->revision;
  act(Kind::ApplyLibraryPreset);
  finish_job();
  EXPECT_EQ(s.status_message, "Library sound applied; Undo restores the previous design");
  // Applying counts as a single change of the open sound, however much of it differs.
  EXPECT_EQ(s.sound->revision, revision + 1);
  // Trash and back: the same bytes return.
  select("Second");
  // Read before the move, because the file will no longer be at this path afterwards.
  const std::string bytes = read_bytes(folder_ / s.library->selected->identity.name);
  act(Kind::TrashLibraryPreset);
  finish_job();
  EXPECT_EQ(s.status_message, "Preset moved to trash");
  // The selection follows the file into the trash. That is what lets the same action, sent again
  // below, restore it.
  ASSERT_TRUE(s.library->selected.has_value());
  EXPECT_TRUE(s.library->selected->identity.in_trash);
  act(Kind::TrashLibraryPreset);
  finish_job();
  EXPECT_EQ(s.status_message, "Preset restored from trash");
  EXPECT_FALSE(s.library->selected->identity.in_trash);
  // The name is taken from the selection again, not remembered from before the move, so the check
  // does not depend on the file keeping its name.
  EXPECT_EQ(read_bytes(folder_ / s.library->selected->identity.name), bytes);
  // Revert and leave.
  s.views.library.draft.title = "Typed";
  s.library->metadata_unsaved = true;
  act(Kind::RevertPresetMetadata);
  // The typed title is dropped in favour of the one stored with the selected preset. No job is
  // needed, so there is nothing to finish.
  EXPECT_EQ(s.views.library.draft.title, "Second");
  EXPECT_FALSE(s.library->metadata_unsaved);
  act(Kind::LeavePresetMetadata);
  EXPECT_FALSE(s.library->selected.has_value());
  // The open sound as the name field shows it.
  EXPECT_EQ(s.views.library.draft.title, open_sound_shown_name(s));
  // Refresh.
  act(Kind::RefreshLibrary);
  finish_job();
  EXPECT_EQ(s.status_message, "Library refreshed");
}

// Applying and recipe restoring are refused at once, without a job. A metadata edit does start a
// job and is refused by its result.
TEST_F(LibraryActionsTest, ASoundInTheTrashIsRestoredBeforeItIsUsed) {
  AppState& s = state();
  select("First");
  act(Kind::TrashLibraryPreset);
  finish_job();
  ASSERT_TRUE(s.library->selected && s.library->selected->identity.in_trash);
  const std::uint64_t revision = s.sound->revision;
  for (const auto& [kind, text] :
       {std::pair{Kind::ApplyLibraryPreset, "Restore this preset before applying it"},
        std::pair{Kind::RestorePresetRecipe, "Restore this preset before using its recipe"}}) {
    act(kind);
    EXPECT_EQ(s.status_message, text);
    EXPECT_FALSE(s.authoring_job.has_value());
  }
  // The trash refuses metadata edits on the lane.
  act(Kind::SavePresetMetadata);
  finish_job();
  EXPECT_EQ(s.status_message, "Restore this preset before editing metadata");
  EXPECT_EQ(s.sound->revision, revision);
}

// The action is accepted here, because the selection still matches the last scan. The job finds
// that the file's bytes differ and refuses, so the text appears after finish_job.
TEST_F(LibraryActionsTest, AFileRewrittenAfterSelectionIsRefusedAndNothingIsWritten) {
  AppState& s = state();
  for (const Kind k : {Kind::SavePresetMetadata, Kind::ApplyLibraryPreset, Kind::ExportPresetFile,
                       Kind::TrashLibraryPreset}) {
    SCOPED_TRACE(app_action_kind_name(k));
    select("First");
    const fs::path file = folder_ / s.library->selected->identity.name;
    // One added newline is enough to change the bytes while the preset can still be read, which
    // later rounds need in order to select it again.
    const std::string rewritten = read_bytes(file) + "\n";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << rewritten;
    const std::uint64_t revision = s.sound->revision;
    // The export uses this answer up. For the other kinds no dialog takes it, and the next round
    // simply sets it again.
    save_answer_ = root_ / "never.kzpreset";
    act(k);
    finish_job();
    EXPECT_EQ(s.status_message, "Preset changed on disk; refresh the library before continuing");
    EXPECT_EQ(read_bytes(file), rewritten);
    EXPECT_FALSE(fs::exists(root_ / "never.kzpreset"));
    EXPECT_TRUE(presets_in(folder_ / ".trash").empty());
    EXPECT_EQ(s.sound->revision, revision);
    // Refresh reads the new bytes; the selection follows them.
    act(Kind::RefreshLibrary);
    finish_job();
  }
}

// The variations' side, answered by the test.
struct FakeVariations : LibraryVariationSource {
  // Three states: empty means no candidate is chosen, an error means one is chosen but cannot be
  // produced, and a document is the sound to store.
  std::optional<tl::expected<sound::SealedSoundDocument, std::string>> candidate;
  int rebuilt = 0;
  int kept = 0;
  // True for a candidate holding an error too, so the action goes on to ask for it and can show
  // the error's text.
  bool candidate_selected(const AppState&) const override { return candidate.has_value(); }
  std::optional<tl::expected<sound::SealedSoundDocument, std::string>> chosen_candidate(
      AppState&) override {
    return candidate;
  }
  void rebuild_form(AppState&) override { ++rebuilt; }
  void keep_pending_form(AppState&) override { ++kept; }
};

TEST_F(LibraryActionsTest, CandidatesAndRecipesGoThroughTheVariations) {
  AppState& s = state();
  // Without a variation state: no candidate, and the recipe restore waits.
  s.library->variations.reset();
  select("First");
  act(Kind::RestorePresetRecipe);
  EXPECT_EQ(s.status_message, "RestorePresetRecipe is not available in this build");
  auto variations = std::make_shared<FakeVariations>();
  // The test keeps its own pointer to the same object, so it can change the candidate and read the
  // counters after the state has it.
  s.library->variations = variations;
  act(Kind::SaveCandidateToLibrary);
  EXPECT_EQ(s.status_message, "Generate candidates first");
  // The error text becomes the status word for word, and no job has to be finished to see it.
  variations->candidate = tl::unexpected(std::string("variation: the candidate is gone"));
  act(Kind::SaveCandidateToLibrary);
  EXPECT_EQ(s.status_message, "variation: the candidate is gone");
  // A materialised candidate is stored with the draft's metadata.
  variations->candidate = s.sound->current;
  s.views.library.draft = MetadataDraft{"Candidate", "", "", false};
  act(Kind::SaveCandidateToLibrary);
  finish_job();
  EXPECT_EQ(s.status_message, "Captured sound saved in the library");
  EXPECT_EQ(entries().size(), 3u);
  // The restore rebuilds the form first and keeps it once the job runs; a
  // preset without a recipe says so.
  select("First");
  act(Kind::RestorePresetRecipe);
  // Both counters are read before finish_job, which shows that the calls happen when the action is
  // applied and not when its result arrives.
  EXPECT_EQ(variations->rebuilt, 1);
  EXPECT_EQ(variations->kept, 1);
  finish_job();
  EXPECT_EQ(s.status_message, "This preset has no variation recipe");
  // A file gone from the folder is refused before any of that.
  select("First");
  // The scan still lists the preset, since no refresh follows the removal. The action notices the
  // missing file by itself and stops before the form is touched, so the count stays at 1.
  fs::remove(folder_ / s.library->selected->identity.name);
  act(Kind::RestorePresetRecipe);
  EXPECT_EQ(s.status_message, "Choose an existing preset");
  EXPECT_EQ(variations->rebuilt, 1);
}

// The open sound stored in the library is shown by the title it was stored
// under, and follows that entry's title; a failed store changes nothing.
TEST_F(LibraryActionsTest, TheOpenSoundIsShownByTheTitleItWasStoredUnder) {
  AppState& s = state();
  // The fixture stored the open sound last as "Second".
  EXPECT_EQ(open_sound_shown_name(s), "Second");
  // Stores the same open sound a second time under another title; the name shown follows the
  // latest store.
  save_named("My warm pad");
  EXPECT_EQ(s.status_message, "Captured sound saved in the library");
  EXPECT_EQ(open_sound_shown_name(s), "My warm pad");
  select("My warm pad");
  s.views.library.draft.title = "Warmer";
  s.library->metadata_unsaved = true;
  // Renames the stored entry without saving the sound again, and the shown name must change with
  // it.
  act(Kind::SavePresetMetadata);
  finish_job();
  EXPECT_EQ(s.status_message, "Preset metadata saved");
  EXPECT_EQ(open_sound_shown_name(s), "Warmer");
  {
    // The inner scope ends the holder before the last check. While the lock is held, the save
    // below still starts a job, and that job fails.
    test::FlockHolder holder(folder_ / ".ostrim-preset-library.lock");
    ASSERT_TRUE(holder.locked()) << "util-linux's flock did not take the lock";
    save_named("Never");
  }
  EXPECT_EQ(open_sound_shown_name(s), "Warmer");
}

TEST_F(LibraryActionsTest, ALockHeldByAnotherProcessShowsItsTextAndLosesNothing) {
  // The lock is held by a separate process, as another running copy of the program would hold it.
  test::FlockHolder holder(folder_ / ".ostrim-preset-library.lock");
  ASSERT_TRUE(holder.locked()) << "util-linux's flock did not take the lock";
  const auto before = presets_in(folder_);
  // A fresh start on the same folder: the folder stays, the scan's text is
  // the status.
  auto fresh = make_harness_state();
  AppState& other = fresh->app();
  point_library_at_folder_on_start(other, folder_);
  EXPECT_EQ(other.status_message, "The library is busy in another process; retry when it finishes");
  // The folder is remembered even though it could not be scanned, which is why a plain refresh is
  // enough later. Until then the scan is null, so entries() must not be used on such a state.
  ASSERT_TRUE(other.library->state.folder.has_value());
  EXPECT_EQ(other.library->state.scan, nullptr);
  // A save fails with the same text and writes nothing.
  state().views.library.draft = MetadataDraft{"Third", "", "", false};
  act(Kind::SaveSoundToLibrary);
  finish_job();
  EXPECT_EQ(state().status_message,
            "The library is busy in another process; retry when it finishes");
  EXPECT_EQ(presets_in(folder_), before);
  // The lock has to be released before the refresh, or its job would end with the same busy text.
  holder.end();
  ui::Context context;
  // Written out in full because act and finish_job work on the fixture's own state, not on this
  // second one.
  apply_app_action(other, app_action(Kind::RefreshLibrary), context);
  wait_for_authoring_result(other);
  poll_authoring_job_result(other);
  EXPECT_EQ(other.status_message, "Library refreshed");
  ASSERT_NE(other.library->state.scan, nullptr);
  // Two entries, not three: the refused "Third" never reached the folder.
  EXPECT_EQ(other.library->state.scan->entries.size(), 2u);
}

}  // namespace
}  // namespace veltrane::app
