// Save and save as on the headless program, the dialog answered by the
// test: which file is written, what the dialog proposes, and failures that
// leave the sound, its file and the old bytes as they were.
#include "app/program_state/sound_save.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/sound/factory/factory_sounds.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "engine/files/preset_header.hpp"
#include "engine/files/sound_file.hpp"
#include "tests/app_shell/harness_app.hpp"
#include "tests/engine/files/files_fixture.hpp"
#include "tests/support/child_process.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;
using engine::files_test::read_bytes;
using engine::files_test::write_bytes;

// Answers every dialog with `answer` and keeps what it was asked.
struct ScriptedDialog {
  // The answer has three forms: a path, an empty optional for a cancelled dialog, and an error
  // text when no dialog could be shown. The default is a cancel, so a test that expects a file has
  // to set a path.
  desktop::SaveDialogAnswer answer{std::optional<fs::path>{}};
  std::vector<desktop::SaveDialogRequest> asked;
};

// The callback shares ownership of the script, so a test can change the answer after this call,
// and the script lives as long as the state can still call it.
void answer_dialogs_with(AppState& state, const std::shared_ptr<ScriptedDialog>& script) {
  state.save_dialog = [script](const desktop::SaveDialogRequest& request) {
    script->asked.push_back(request);
    return script->answer;
  };
}

// A sound counts as unsaved when the identities of its saved and current documents differ; there
// is no separate flag to keep in step.
bool unsaved(const AppState& state) {
  return !(state.sound->saved.identity() == state.sound->current.identity());
}

// Makes the session's saved document another sound, as after an edit.
void make_unsaved(AppState& state) {
  const synth::Patch other = sound::build_factory_sound_document(0, std::nullopt);
  // Only the saved side is replaced. The current sound stays as the test arranged it, so a
  // following save has to write that one and then bring the saved side level with it.
  auto session = sound::admit_patch_with_default_reservations(other, 0, 0);
  ASSERT_TRUE(session);
  state.sound->saved = session->current;
  // Checks that the factory sound really differs from the current one; were they the same, later
  // checks that a save clears the difference would pass without a save.
  ASSERT_TRUE(unsaved(state));
}

class SoundSaveTest : public engine::files_test::FilesFolderTest {
 protected:
  void SetUp() override {
    // The override replaces the base version, so the folder fixture has to be set up by this call.
    FilesFolderTest::SetUp();
    app_ = shell_test::make_harness_app();
    answer_dialogs_with(state(), script_);
    // A marker text: any path through the saving code that writes a message replaces it, so
    // finding "before" again shows that none was written.
    state().status_message = "before";
  }
  AppState& state() { return app_->state(); }

  std::unique_ptr<shell_test::HarnessApp> app_;
  std::shared_ptr<ScriptedDialog> script_ = std::make_shared<ScriptedDialog>();
};

// The scripted answer is a cancel, so both saves return false and leave no file behind. A dialog
// opens even though ask_always is false, because the sound has no file yet.
TEST_F(SoundSaveTest, TheDialogProposesANameByDocumentKindUnderOneSoundFilter) {
  const struct {
    SoundDocumentKind kind;
    const char* proposed;
  } cases[] = {{SoundDocumentKind::Preset, "sound.kzpreset"},
               {SoundDocumentKind::Patch, "sound.kzpatch"}};
  for (const auto& c : cases) {
    // Requests pile up in the script, so they are cleared for the count to cover this row alone.
    script_->asked.clear();
    state().document_kind = c.kind;
    EXPECT_FALSE(save_current_sound(state(), false)) << c.proposed;
    ASSERT_EQ(script_->asked.size(), 1u) << c.proposed;
    const desktop::SaveDialogRequest& request = script_->asked[0];
    EXPECT_EQ(request.proposed_name, c.proposed);
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].name, "Ostrim sound");
    EXPECT_EQ(request.filters[0].extensions,
              (std::vector<std::string>{"kzpreset", "kzpatch", "json"}));
  }
}

TEST_F(SoundSaveTest, ACancelledDialogReturnsFalseAndChangesNothing) {
  make_unsaved(state());
  const sound::SealedSoundDocument saved_before = state().sound->saved;
  // The second round starts from what the first left behind. That works only because a cancel
  // changes nothing, which is what the loop checks.
  for (const bool ask_always : {false, true}) {
    EXPECT_FALSE(save_current_sound(state(), ask_always));
    EXPECT_EQ(state().status_message, "before");
    EXPECT_FALSE(state().sound_file->path);
    EXPECT_FALSE(state().sound_file->preset);
    EXPECT_EQ(state().document_kind, SoundDocumentKind::Preset);
    EXPECT_TRUE(unsaved(state()));
    EXPECT_EQ(state().sound->saved.identity(), saved_before.identity());
    // A save meant to come before closing the window leaves it open.
    EXPECT_FALSE(state().close_confirmed);
  }
  EXPECT_EQ(script_->asked.size(), 2u);
  // Nothing at all may be in the folder, which also rules out a temporary file created before the
  // dialog was answered.
  EXPECT_TRUE(engine::files_test::folder_entries(folder_).empty());
}

TEST_F(SoundSaveTest, SaveReusesTheSoundsFileAndSaveAsAlwaysAsks) {
  const fs::path first = folder_ / "first.kzpreset";
  const fs::path chosen = folder_ / "chosen.kzpreset";
  script_->answer = std::optional<fs::path>{chosen};
  // The only row that does not ask is the one with a file and a plain save. Save as asks although
  // a file is known, and writes to the chosen path.
  const struct {
    bool has_file;
    bool ask_always;
    bool asks;
    fs::path written;
  } cases[] = {
      {false, false, true, chosen},
      {false, true, true, chosen},
      {true, false, false, first},
      {true, true, true, chosen},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.has_file) + std::to_string(c.ask_always);
    // Removing a file that is not there is no error, so the first round needs no special case.
    fs::remove(first);
    fs::remove(chosen);
    script_->asked.clear();
    *state().sound_file = {};
    if (c.has_file) state().sound_file->path = first;
    // The previous row ended with a saved sound, so the difference has to be made again for the
    // last check to mean something.
    make_unsaved(state());
    EXPECT_TRUE(save_current_sound(state(), c.ask_always)) << name;
    EXPECT_EQ(script_->asked.size(), c.asks ? 1u : 0u) << name;
    EXPECT_TRUE(fs::exists(c.written)) << name;
    // Exactly one entry: no temporary file stays behind, and save as does not also write to the
    // sound's earlier path.
    EXPECT_EQ(engine::files_test::folder_entries(folder_).size(), 1u) << name;
    EXPECT_EQ(state().sound_file->path, c.written) << name;
    EXPECT_EQ(state().status_message, "Saved " + c.written.string()) << name;
    EXPECT_FALSE(unsaved(state())) << name;
  }
}

TEST_F(SoundSaveTest, ASavedFileReadsBackAsTheSoundInTheFormOfItsKind) {
  const synth::Patch patch = engine::files_test::named_patch("Round trip");
  // A patch can be stored bare only while it has no effects. The last row starts as a patch with
  // effects and must end as a preset, in the file and in the state's document kind.
  const struct {
    const char* name;
    SoundDocumentKind kind;
    bool effects;
    bool preset_file;
  } cases[] = {
      {"preset", SoundDocumentKind::Preset, false, true},
      {"preset with effects", SoundDocumentKind::Preset, true, true},
      {"bare patch", SoundDocumentKind::Patch, false, false},
      {"patch that gained effects", SoundDocumentKind::Patch, true, true},
  };
  for (const auto& c : cases) {
    // The extension is the same for all rows, so the form of the file has to follow from the
    // document and not from its name.
    const fs::path target = folder_ / (std::string(c.name) + ".json");
    *state().sound =
        sound::open_sound_edit_session(engine::files_test::sealed_sound(patch, c.effects), 0, 0);
    // The session has just been replaced, so the saved side is made different again; the later
    // check then shows that this save cleared it.
    make_unsaved(state());
    *state().sound_file = {};
    state().document_kind = c.kind;
    // Goes straight to the writing step with a given path, so no dialog takes part. A failure ends
    // the test, as the file is read back below.
    ASSERT_TRUE(save_sound_document_to_path(state(), target)) << c.name;
    EXPECT_EQ(state().status_message, "Saved " + target.string()) << c.name;
    EXPECT_FALSE(unsaved(state())) << c.name;
    EXPECT_EQ(state().sound_file->path, target) << c.name;
    EXPECT_EQ(state().sound_file->preset.has_value(), c.preset_file) << c.name;
    EXPECT_EQ(state().document_kind,
              c.preset_file ? SoundDocumentKind::Preset : SoundDocumentKind::Patch)
        << c.name;

    const std::string bytes = read_bytes(target);
    auto header = engine::read_preset_header(bytes);
    ASSERT_TRUE(header) << c.name;
    // The version in the header tells the two forms apart: a preset file has one, a bare patch
    // does not.
    EXPECT_EQ(header->version.has_value(), c.preset_file) << c.name;
    // One reader takes both forms, so a bare patch is loaded through the same call as a preset.
    auto loaded = engine::read_preset_file(target, nullptr);
    ASSERT_TRUE(loaded) << c.name << ": " << engine::fmt_preset_file_error(loaded.error());
    EXPECT_EQ(sound::program_patch(*loaded->document.patch()),
              sound::program_patch(*state().sound->current.patch()))
        << c.name;
    EXPECT_EQ(loaded->document.has_effects(), c.effects) << c.name;
    EXPECT_EQ(loaded->document.identity(), state().sound->current.identity()) << c.name;
  }
}

TEST_F(SoundSaveTest, AFailedWriteKeepsTheOldFileTheSoundAndItsPath) {
  if (!test::child_processes_supported()) {
    GTEST_SKIP() << "the refused write runs in a forked child, which this system cannot make";
  }
  const fs::path old_file = folder_ / "old.kzpreset";
  // These bytes need not be a valid sound. They are only compared afterwards, to show that the old
  // file was left as it was.
  write_bytes(old_file, "the previous bytes");
  state().sound_file->path = old_file;
  make_unsaved(state());
  const struct {
    const char* name;
    bool ask_always;
    fs::path chosen;
  } cases[] = {
      {"save over the file", false, old_file},
      {"save as a new file", true, folder_ / "new.kzpreset"},
  };
  for (const auto& c : cases) {
    script_->answer = std::optional<fs::path>{c.chosen};
    // Without write permission on the folder, files cannot be created, renamed or removed in it,
    // while the existing one can still be read for the comparison.
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    // The child works on its own copy of the memory, so lowered privileges and changed state end
    // with it. What it finds can come back only as the returned text.
    const test::ChildOutcome outcome = test::run_in_child([&]() -> std::string {
      // Folder permissions do not stop a privileged user, so under such an account the write would
      // succeed without this call.
      test::drop_file_privileges();
      const bool saved = save_current_sound(state(), c.ask_always);
      // Starts with the result and adds a note for each part of the state that changed. The only
      // accepted text is "refused: Permission denied", so a changed path would show up as
      // "refused, path changed: ..." and fail.
      std::string report = saved ? "saved" : "refused";
      if (state().sound_file->path != old_file) report += ", path changed";
      if (state().sound_file->preset) report += ", preset changed";
      if (!unsaved(state())) report += ", marked saved";
      return report + ": " + state().status_message;
    });
    // Given back before the checks, so that a failure among them cannot leave a folder that the
    // fixture is unable to empty.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(outcome.exit_status, 0) << c.name;
    EXPECT_EQ(outcome.report, "refused: Permission denied") << c.name;
    EXPECT_EQ(read_bytes(old_file), "the previous bytes") << c.name;
    // The old name alone may be present: neither the new file nor a temporary one was left by the
    // refused write.
    EXPECT_EQ(engine::files_test::folder_entries(folder_), std::set<std::string>{"old.kzpreset"})
        << c.name;
  }
  // Into a folder that does not exist, in this process: the state is read.
  script_->answer = std::optional<fs::path>{folder_ / "absent" / "x.kzpreset"};
  EXPECT_FALSE(save_current_sound(state(), true));
  EXPECT_EQ(state().status_message, "No such file or directory");
  EXPECT_EQ(state().sound_file->path, old_file);
  EXPECT_TRUE(unsaved(state()));
}

TEST_F(SoundSaveTest, WithoutADialogTheSaveFailsWithTheReason) {
  // The dialog itself fails, unlike a cancel, which stays silent: here the status message carries
  // the reason after a fixed beginning.
  script_->answer = tl::unexpected(std::string("zenity could not be started (No such file)"));
  EXPECT_FALSE(save_current_sound(state(), false));
  EXPECT_EQ(state().status_message,
            "No save dialog is available: zenity could not be started (No such file)");
  // An empty callback must be noticed before it is called, since calling an empty std::function
  // throws. The message has the same beginning with another reason.
  state().save_dialog = nullptr;
  EXPECT_FALSE(save_current_sound(state(), true));
  EXPECT_EQ(state().status_message, "No save dialog is available: none was installed");
  EXPECT_FALSE(state().sound_file->path);
}

TEST_F(SoundSaveTest, TheHeadlessProgramCancelsEveryDialog) {
  // The state moves into the headless program, so until it is moved back the fixture's state()
  // must not be used; the checks go through headless.state.
  HeadlessApp headless = acceptance_headless_context_new(std::move(app_->app.state));
  EXPECT_FALSE(save_current_sound(*headless.state, true));
  // The untouched message shows a cancel. A dialog that was missing or broken would have written
  // its reason here.
  EXPECT_EQ(headless.state->status_message, "before");
  // Hands the state back, so the fixture's program owns one again when it is torn down.
  app_->app.state = std::move(headless.state);
}

}  // namespace
}  // namespace veltrane::app
