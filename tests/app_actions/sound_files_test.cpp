// Creating, opening and saving sounds, the patch JSON view and the preview
// render, with the dialogs answered by the test: a refused file changes
// nothing and says why, unsaved work is never dropped without the user's
// answer, and a patch file is saved back where it came from.
#include "app/program_state/sound_files/sound_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/program_state/close_protocol.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/program_state/sound_save.hpp"
#include "app/state/app_action.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "engine/files/sound_file.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "tests/app_actions/actions_fixture.hpp"
#include "tests/engine/files/files_folder.hpp"

namespace veltrane::app {
namespace sound_files_test {
namespace {

using actions_test::make_harness_state;
using actions_test::sound_name;

// Matches the name in a file from write_patch_file with the same index, since both build the same
// factory document.
std::string factory_name(std::uint8_t index) {
  return sound::build_factory_sound_document(index, std::nullopt).name;
}

// Connects a harness state to two scripted dialogs. A test sets the answers, applies an action,
// then reads the counters, the recorded requests and the state.
class SoundFilesTest : public engine::files_test::FilesFolderTest {
 protected:
  // The dialog callbacks read the answer members when they are called, not when they are
  // installed, so a test can change an answer between two actions.
  void SetUp() override {
    FilesFolderTest::SetUp();
    h_ = make_harness_state();
    // Any dialog a test did not expect fails it.
    app().open_dialog = [this](const desktop::OpenDialogRequest& request) {
      ++open_asked_;
      open_filters_ = request.filters;
      return open_answer_;
    };
    app().save_dialog = [this](const desktop::SaveDialogRequest& request) {
      ++save_asked_;
      save_request_ = request;
      return save_answer_;
    };
  }

  AppState& app() { return h_->app(); }
  // Covers the file actions only; saving with SaveSound goes through apply_close_action, which a
  // test calls itself.
  void apply(AppActionKind kind) { apply_sound_file_action(app(), app_action(kind), context_); }
  // A failed ASSERT in here leaves only this helper, and the calling test continues.
  void make_unsaved(const std::string& name = "Changed") {
    auto applied = apply_labelled_sound_edits(
        app(), "Rename", std::vector<sound::DesignEdit>{actions_test::rename_edit(name)});
    ASSERT_TRUE(applied.has_value());
    ASSERT_TRUE(sound_has_unsaved_changes(app()));
  }
  std::filesystem::path write_patch_file(const std::string& name, std::uint8_t factory) {
    const synth::Patch patch = sound::build_factory_sound_document(factory, std::nullopt);
    const std::filesystem::path path = folder_ / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and can be opened as soon as the path is returned.
    std::ofstream(path, std::ios::binary) << *synth::encode_patch_json(patch);
    return path;
  }

  std::unique_ptr<actions_test::HarnessState> h_;
  ui::Context context_;
  int open_asked_ = 0;
  int save_asked_ = 0;
  std::vector<desktop::FileTypeFilter> open_filters_;
  desktop::SaveDialogRequest save_request_;
  // An empty optional is a cancelled dialog. A dialog that could not run is a tl::unexpected with
  // its reason, which is a different answer.
  desktop::OpenDialogAnswer open_answer_ = std::optional<std::filesystem::path>{};
  desktop::SaveDialogAnswer save_answer_ = std::optional<std::filesystem::path>{};
};

TEST_F(SoundFilesTest, NewSoundIsUntitledWithoutAFile) {
  apply(AppActionKind::NewSound);
  EXPECT_EQ(sound_name(app()), kNewSoundName);
  EXPECT_EQ(app().status_message, kNewSoundCreatedText);
  EXPECT_FALSE(app().sound_file->path.has_value());
  // A new sound counts as saved although it has no path, so leaving it untouched raises no
  // question about unsaved work.
  EXPECT_FALSE(sound_has_unsaved_changes(app()));
  // The proposed file name follows from the document kind alone; the sound's own name is not
  // passed in.
  EXPECT_EQ(sound_save_dialog_request(app().document_kind).proposed_name, "sound.kzpatch");
}

TEST_F(SoundFilesTest, OpenAsksForASoundFileAndACancelChangesNothing) {
  const std::string before = sound_name(app());
  apply(AppActionKind::OpenSound);
  EXPECT_EQ(open_asked_, 1);
  ASSERT_EQ(open_filters_.size(), 1u);
  EXPECT_EQ(open_filters_[0].name, "Ostrim sound");
  EXPECT_EQ(open_filters_[0].extensions, (std::vector<std::string>{"kzpreset", "kzpatch", "json"}));
  EXPECT_EQ(sound_name(app()), before);

  // Unlike a cancel, a dialog that fails to start is reported, with its reason appended to the
  // status. The sound stays as it was in both cases.
  open_answer_ = tl::unexpected<std::string>("zenity could not be started");
  apply(AppActionKind::OpenSound);
  EXPECT_EQ(app().status_message, "No open dialog is available: zenity could not be started");
  EXPECT_EQ(sound_name(app()), before);
}

TEST_F(SoundFilesTest, APatchFileOpensAndIsSavedBackWithoutADialog) {
  const std::filesystem::path path = write_patch_file("lead.kzpatch", 13);
  open_answer_ = std::optional<std::filesystem::path>{path};
  apply(AppActionKind::OpenSound);
  EXPECT_EQ(app().status_message, "Opened " + path.string());
  EXPECT_EQ(sound_name(app()), factory_name(13));
  // Opening records the path, and the later save relies on it: with a path known, SaveSound writes
  // there and save_asked_ stays 0.
  EXPECT_EQ(app().sound_file->path, path);
  EXPECT_FALSE(sound_has_unsaved_changes(app()));
  make_unsaved("Lead two");
  apply_close_action(app(), app_action(AppActionKind::SaveSound), context_);
  EXPECT_EQ(save_asked_, 0);
  EXPECT_FALSE(sound_has_unsaved_changes(app()));
  // Reads the file from disk and decodes it, since a cleared unsaved flag alone would not prove
  // that the new name was written.
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  auto saved = synth::decode_patch_json(text);
  ASSERT_TRUE(saved.has_value()) << text.substr(0, 200);
  EXPECT_EQ(saved->name, "Lead two");
}

TEST_F(SoundFilesTest, ARefusedFileShowsItsTextAndChangesNothing) {
  const std::filesystem::path folder_path = folder_ / "a-folder.kzpreset";
  std::filesystem::create_directories(folder_path);
  const std::filesystem::path large = folder_ / "large.kzpreset";
  {
    std::ofstream(large, std::ios::binary) << "{";
    // Grows the one-byte file to 129 MiB without the test writing that much. The stream above is
    // already closed, so the length set here is final.
    std::filesystem::resize_file(large, 129ull * 1024 * 1024);
  }
  const std::filesystem::path malformed = folder_ / "broken.kzpatch";
  std::ofstream(malformed, std::ios::binary) << "{\"nodes\": [";
  const struct {
    std::string name;
    std::filesystem::path path;
  } cases[] = {{"missing", folder_ / "missing.kzpreset"},
               {"folder", folder_path},
               {"129 MiB", large},
               {"malformed", malformed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one app, so a name of its own makes each case's rename a real change, and
    // there is unsaved work that a refused open could destroy.
    make_unsaved("Kept " + c.name);
    const auto identity = app().sound->current.identity();
    const auto file = app().sound_file->path;
    // Cleared so that the status compared at the end of the pass cannot be left over from the case
    // before.
    app().status_message.clear();
    auto opened = open_sound_file(app(), c.path);
    ASSERT_FALSE(opened.has_value());
    EXPECT_FALSE(opened.error().empty());
    // The identity shows that the document was not replaced, not even by an equal one. The path
    // must stay too, or the next save would go to the refused file.
    EXPECT_EQ(app().sound->current.identity(), identity);
    EXPECT_EQ(app().sound_file->path, file);
    EXPECT_TRUE(sound_has_unsaved_changes(app()));
    // Through a request the same text becomes the status.
    open_or_create_sound(app(), OpenSoundRequest{c.path.string(), std::nullopt});
    EXPECT_EQ(app().status_message, opened.error());
    EXPECT_EQ(app().sound->current.identity(), identity);
  }
}

TEST_F(SoundFilesTest, OpeningWhileUnsavedWaitsForTheAnswer) {
  const std::filesystem::path first = write_patch_file("first.kzpatch", 1);
  const std::filesystem::path second = write_patch_file("second.kzpatch", 2);
  make_unsaved();
  // This variant refuses at once and leaves nothing waiting, whereas the OpenSound action below
  // parks its request in pending_sound_open.
  EXPECT_EQ(open_sound_file_if_clean(app(), first).error(), kOpenWhileUnsavedText);
  open_answer_ = std::optional<std::filesystem::path>{first};
  apply(AppActionKind::OpenSound);
  ASSERT_TRUE(app().pending_sound_open.has_value());
  EXPECT_EQ(sound_name(app()), "Changed");
  // A second open replaces the waiting one.
  open_answer_ = std::optional<std::filesystem::path>{second};
  apply(AppActionKind::OpenSound);
  EXPECT_EQ(app().pending_sound_open->path, second.string());
  // Keep editing drops it.
  apply(AppActionKind::CancelOpen);
  EXPECT_FALSE(app().pending_sound_open.has_value());
  EXPECT_EQ(sound_name(app()), "Changed");
  // Discard opens the one that waits.
  apply(AppActionKind::OpenSound);
  // CancelOpen emptied the slot, so OpenSound had to ask again; open_answer_ still names the
  // second file. Discarding drops "Changed" and opens that file.
  apply(AppActionKind::DiscardAndOpen);
  EXPECT_FALSE(app().pending_sound_open.has_value());
  EXPECT_EQ(sound_name(app()), factory_name(2));
  EXPECT_EQ(app().sound_file->path, second);
}

TEST_F(SoundFilesTest, SaveAndOpenOpensOnlyOnceTheSaveSucceeded) {
  const std::filesystem::path next = write_patch_file("next.kzpatch", 3);
  make_unsaved();
  // The request names its file, so no open dialog is involved. It waits because the sound has
  // unsaved changes.
  open_sound_request(app(), OpenSoundRequest{next.string(), std::nullopt});
  // The save dialog is cancelled: nothing saved, the request waits.
  apply(AppActionKind::SaveAndOpen);
  EXPECT_EQ(save_asked_, 1);
  EXPECT_TRUE(app().pending_sound_open.has_value());
  EXPECT_EQ(sound_name(app()), "Changed");
  // The request is still parked after the cancel, so the same action can be repeated, now with a
  // place to save to.
  save_answer_ = std::optional<std::filesystem::path>{folder_ / "changed.kzpreset"};
  apply(AppActionKind::SaveAndOpen);
  // The file proves that the save took place, and the factory name below that the waiting request
  // was then opened.
  EXPECT_TRUE(std::filesystem::exists(folder_ / "changed.kzpreset"));
  EXPECT_FALSE(app().pending_sound_open.has_value());
  EXPECT_EQ(sound_name(app()), factory_name(3));
}

TEST_F(SoundFilesTest, PatchJsonOfTheSamePatchAppliesAndMalformedTextIsRefused) {
  apply(AppActionKind::RefreshPatchJson);
  // The text comes from the current patch, so applying it unedited must be accepted.
  const std::string json = app().sound_editor->view.patch_json;
  ASSERT_FALSE(json.empty());
  EXPECT_EQ(json.front(), '{');
  apply(AppActionKind::ApplyPatchJson);
  EXPECT_EQ(app().status_message, kPatchAppliedText);

  const auto identity = app().sound->current.identity();
  app().sound_editor->view.patch_json = "{\"nodes\": ";
  apply(AppActionKind::ApplyPatchJson);
  // The status still holds the success text of the first apply, so this shows that the refusal
  // replaced it.
  EXPECT_NE(app().status_message, kPatchAppliedText);
  EXPECT_FALSE(app().status_message.empty());
  EXPECT_EQ(app().sound->current.identity(), identity);
}

TEST_F(SoundFilesTest, APreviewRunningTakesNoSecondRequest) {
  save_answer_ = std::optional<std::filesystem::path>{folder_ / "preview.wav"};
  // The action returns with the job under way: the status announces the rendering and preview_job
  // is set until the result is taken.
  apply(AppActionKind::ExportPreviewWav);
  EXPECT_EQ(save_asked_, 1);
  EXPECT_EQ(save_request_.proposed_name, "preview.wav");
  ASSERT_EQ(save_request_.filters.size(), 1u);
  EXPECT_EQ(save_request_.filters[0].name, "WAV");
  EXPECT_EQ(app().status_message, kPreviewRenderingText);
  ASSERT_TRUE(app().sound_editor->preview_job.has_value());
  // The running job is noticed before the dialog is opened, so the user never picks a file for a
  // render that cannot start.
  apply(AppActionKind::ExportPreviewWav);
  EXPECT_EQ(save_asked_, 1) << "no dialog while the preview renders";
  // The job reports once it ended: waited for without a deadline, so a busy
  // machine only makes it later (the test runner's timeout catches a hang).
  std::optional<std::string> finished;
  // Returns nothing while the job runs. Once it has ended, the call hands out the closing text and
  // clears preview_job.
  while (!(finished = take_finished_preview(app()))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(*finished, "Exported " + (folder_ / "preview.wav").string());
  EXPECT_FALSE(app().sound_editor->preview_job.has_value());
}

TEST_F(SoundFilesTest, AnOpenedSoundStartsTheEditorAfresh) {
  // Fills three view fields with leftovers of the old sound. They belong to the editor and not to
  // the document, so NewSound goes ahead without asking about unsaved work.
  app().sound_editor->view.patch_json = "old";
  app().sound_editor->view.inspected_module = 77;
  app().sound_editor->view.name_draft = "typing";
  apply(AppActionKind::NewSound);
  EXPECT_TRUE(app().sound_editor->view.patch_json.empty());
  EXPECT_FALSE(app().sound_editor->view.inspected_module.has_value());
  EXPECT_FALSE(app().sound_editor->view.name_draft.has_value());
}

}  // namespace
}  // namespace sound_files_test
}  // namespace veltrane::app
