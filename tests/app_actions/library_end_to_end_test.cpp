// The library end to end: the headless program on its running engine (the
// null device) saves the open sound through the "Save sound" dialog into a
// temporary library, the rail lists it, a click applies it, its delete
// button moves it into the trash and "Undo delete" brings back the same
// bytes. Between frames the test waits for the library job with a generous
// limit, as a window sleeps until the lane wakes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/library/library_actions.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/state/app_action.hpp"
#include "engine/files/sound_file.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/support/poll_until.hpp"
#include "tests/support/temporary_folder.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<fs::path> presets_in(const fs::path& folder) {
  std::vector<fs::path> found;
  if (!fs::is_directory(folder)) return found;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.path().extension() == ".kzpreset") found.push_back(item.path());
  }
  return found;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Frames until the library job is done and its result installed.
void frames_until_the_job_is_done(HeadlessApp& app) {
  acceptance_settle_frames(app);
  (void)veltrane::test::poll_within(
      [&] {
        if (!app.state->authoring_job) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        acceptance_run_frame(app, {}, {});
        return false;
      },
      std::chrono::seconds(60));
  ASSERT_FALSE(app.state->authoring_job.has_value()) << "the library job never finished";
  acceptance_settle_frames(app);
}

TEST(LibraryEndToEnd, SaveListApplyDeleteAndUndoDelete) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vt-library-e2e-XXXXXX").string();
  ASSERT_NE(veltrane::test::make_temporary_folder(pattern.data()), nullptr);
  const fs::path root = pattern;
  const fs::path folder = root / "presets";
  HeadlessApp app = acceptance_headless_app_new(
      engine::EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), std::nullopt});
  app.ui.screen = {1600.0f, 1000.0f};
  AppState& state = *app.state;
  point_library_at_folder_on_start(state, folder);
  acceptance_settle_frames(app);

  // Save through the dialog.
  ASSERT_TRUE(ui::acceptance_click_widget_center(app.ui, "sound-saved"));
  ASSERT_TRUE(state.views.library.save_dialog_open);
  ASSERT_TRUE(ui::acceptance_click_type_and_enter(app.ui, "save-sound-name", "Night lead"));
  frames_until_the_job_is_done(app);
  EXPECT_EQ(state.status_message, "Captured sound saved in the library");
  const std::vector<fs::path> saved = presets_in(folder);
  ASSERT_EQ(saved.size(), 1u);
  auto decoded = engine::open_preset_file(saved.front(), state.budget);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_TRUE(decoded->sound.preset.has_value());
  EXPECT_EQ(decoded->sound.preset->metadata.title, "Night lead");
  const std::string bytes = read_bytes(saved.front());
  const std::string name = saved.front().filename().string();

  // The rail lists it; a click applies it.
  ASSERT_TRUE(ui::acceptance_find_named_entry(app.ui, "browser-user:" + name).has_value());
  const std::uint64_t revision = state.sound->revision;
  EXPECT_FALSE(state.views.library.loaded_digest.has_value()) << "nothing was loaded yet";
  ASSERT_TRUE(ui::acceptance_click_widget_center(app.ui, "browser-user:" + name));
  frames_until_the_job_is_done(app);
  EXPECT_EQ(state.status_message, "Library sound applied; Undo restores the previous design");
  EXPECT_EQ(state.sound->revision, revision + 1);
  // The library sound last loaded is the open sound's identity.
  EXPECT_EQ(state.views.library.loaded_digest, state.sound->current.identity());

  // Delete moves it into the trash.
  ASSERT_TRUE(ui::acceptance_click_widget_center(app.ui, "browser-delete:" + name));
  frames_until_the_job_is_done(app);
  EXPECT_EQ(state.status_message, "Preset moved to trash");
  EXPECT_TRUE(presets_in(folder).empty());
  const std::vector<fs::path> trashed = presets_in(folder / ".trash");
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_EQ(read_bytes(trashed.front()), bytes);
  EXPECT_FALSE(ui::acceptance_find_named_entry(app.ui, "browser-user:" + name).has_value());

  // "Undo delete" in My Sounds restores the same bytes.
  state.views.library.window_open = true;
  acceptance_settle_frames(app);
  ASSERT_TRUE(ui::acceptance_click_widget_center(app.ui, "library-move"));
  frames_until_the_job_is_done(app);
  EXPECT_EQ(state.status_message, "Preset restored from trash");
  const std::vector<fs::path> restored = presets_in(folder);
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(read_bytes(restored.front()), bytes);
  EXPECT_TRUE(presets_in(folder / ".trash").empty());

  // The metadata editor goes back to the open sound and keeps the loaded
  // sound's identity while the open sound is that sound; once Undo has put
  // the earlier design back, it is no longer.
  ASSERT_TRUE(open_sound_is_loaded_library_sound(state));
  apply_library_dialog_action(state, app_action(AppActionKind::LeavePresetMetadata));
  EXPECT_EQ(state.views.library.loaded_digest, state.sound->current.identity());
  ASSERT_TRUE(undo_sound_edit(state));
  EXPECT_FALSE(open_sound_is_loaded_library_sound(state));
  apply_library_dialog_action(state, app_action(AppActionKind::LeavePresetMetadata));
  EXPECT_FALSE(state.views.library.loaded_digest.has_value());
  fs::remove_all(root);
}

}  // namespace
}  // namespace veltrane::app
