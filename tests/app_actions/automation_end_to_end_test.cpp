// The Automation window through the headless program on the running engine
// (its worker on the null device), driven by clicks on its named widgets: a
// performance recorded and saved as a compiled project, "New lane" on its
// saved sound, a point added, "Apply changes" as one background edit, Undo
// restoring the document, and the same edit while the performance replays.
// Between frames the test polls the engine or the task with a generous
// limit, as a window sleeps until the engine wakes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/program/shell/headless_app.hpp"
#include "app/program/shell/shell_state.hpp"
#include "app/program/state/app_state.hpp"
#include "app/program/state/performance/automation_curve_editor.hpp"
#include "app/program/state/performance/performance_state.hpp"
#include "core/sound/performance/performance_automation.hpp"
#include "engine/service/engine_client.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;

template <class Done>
bool frames_until(HeadlessApp& app, Done done) {
  return test::poll_until([&] {
    if (done()) return true;
    acceptance_run_frame_with_input(app, {});
    return false;
  });
}

// The lanes of the open performance's automation document; none without one.
std::optional<std::size_t> document_lanes(const AppState& state) {
  const auto& session = state.performance->tasks.performance;
  if (!session || !session->current.document) return std::nullopt;
  const sound::PerformanceAutomation* automation =
      sound::performance_entry_automation(*session->current.document);
  if (automation == nullptr) return std::nullopt;
  return automation->opened().lanes.size();
}

class AutomationEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("vt-automation-end-to-end-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    state().save_dialog = [this](const desktop::SaveDialogRequest&) -> desktop::SaveDialogAnswer {
      return std::optional<fs::path>{folder_ / "take.kzproj"};
    };
    app_.ui.screen = {1440.0f, 900.0f};
    acceptance_settle_frames(app_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  AppState& state() { return *app_.state; }
  engine::PlaybackSessionState session() { return state().client().snapshot_session_state(); }
  const AutomationEditorState& editor() {
    return dynamic_cast<AutomationCurveEditor&>(*state().performance->curves).state();
  }
  void click(const char* name) {
    const auto clicked = ui::acceptance_click_widget_center(app_.ui, name);
    ASSERT_TRUE(clicked.has_value()) << name << ": " << clicked.error();
  }
  bool idle() {
    const engine::PlaybackSessionState s = session();
    return !s.audio_running && !s.transition_pending && !state().client().session_is_busy();
  }
  bool status_is(const std::string& text) {
    return frames_until(app_, [&] { return state().status_message == text; });
  }

  HeadlessApp app_ = acceptance_headless_app_new(
      engine::EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), std::nullopt});
  fs::path folder_;
};

TEST_F(AutomationEndToEnd, ANewLaneAppliesAsOneEditThatUndoTakesBack) {
  click("menu-perform");
  click("performances-open");
  click("performance-record");
  ASSERT_TRUE(frames_until(app_, [&] {
    const engine::PlaybackSessionState s = session();
    return s.recording && s.recording->frames >= 144000;
  })) << state().status_message;
  click("performance-finish");
  const std::string lost = "Recording could not be saved: take contains an explicit recording gap";
  ASSERT_TRUE(frames_until(app_, [&] {
    return state().status_message == "Recording finished; save the performance to keep it" ||
           state().status_message.rfind(lost, 0) == 0;
  })) << state().status_message;
  if (state().status_message.rfind(lost, 0) == 0) {
    GTEST_SKIP() << state().status_message << " (the output fell behind on a loaded machine)";
  }
  ASSERT_TRUE(frames_until(app_, [&] { return idle(); }));
  click("performance-save");
  ASSERT_TRUE(status_is("Saved performance " + (folder_ / "take.kzproj").string()))
      << state().status_message;
  EXPECT_EQ(document_lanes(state()), 0u);

  click("performance-automation");
  ASSERT_TRUE(editor().open);
  acceptance_settle_frames(app_);
  click("automation-new");
  ASSERT_TRUE(editor().lane) << state().status_message;
  EXPECT_TRUE(editor().dirty);
  click("automation-add-point");
  ASSERT_EQ(editor().lane->rows.size(), 2u);
  EXPECT_EQ(editor().lane->rows[1].frame_text, "64");

  click("automation-apply");
  ASSERT_TRUE(status_is("Edit performance curves applied")) << state().status_message;
  EXPECT_EQ(document_lanes(state()), 1u);
  EXPECT_FALSE(editor().dirty);
  EXPECT_EQ(editor().draft_lane_kind, 1u);
  EXPECT_EQ(editor().draft_lane_index, 0u);
  ASSERT_TRUE(editor().lane);
  EXPECT_EQ(editor().lane->selected, 1u);
  EXPECT_TRUE(performance_status(state()).unsaved);

  acceptance_settle_frames(app_);
  click("automation-undo");
  ASSERT_TRUE(frames_until(app_, [&] { return document_lanes(state()) == 0u; }))
      << state().status_message;
  acceptance_settle_frames(app_);
  EXPECT_FALSE(editor().lane);
  EXPECT_FALSE(ui::acceptance_find_named_entry(app_.ui, "automation-lane:0").has_value());

  // While the performance replays, the same edit reaches upcoming audio.
  ASSERT_TRUE(frames_until(app_, [&] { return idle(); }));
  // The Automation window lies over the Performances window.
  click("automation-close");
  ASSERT_FALSE(editor().open);
  click("performance-replay");
  bool started = false;
  ASSERT_TRUE(frames_until(app_, [&] {
    const engine::PlaybackSessionState s = session();
    started |= s.replay_active;
    return started && (!s.replay_active || !s.transition_pending);
  })) << state().status_message;
  if (!session().replay_active) GTEST_SKIP() << "the replay ended before the edit";
  click("performance-automation");
  acceptance_settle_frames(app_);
  click("automation-new");
  ASSERT_TRUE(editor().lane) << state().status_message;
  click("automation-add-point");
  click("automation-apply");
  ASSERT_TRUE(frames_until(app_, [&] {
    return state().status_message.rfind("Edit performance curves applied", 0) == 0;
  })) << state().status_message;
  if (session().replay_active) {
    EXPECT_EQ(state().status_message,
              "Edit performance curves applied; buffered audio plays first");
  }
  EXPECT_EQ(document_lanes(state()), 1u);
}

}  // namespace
}  // namespace veltrane::app
