// A guarded cable edit pushed into the shell's action list reaches the
// running engine (its worker on the null device) as a new document, and
// Ctrl+Z takes it back the same way. The frames that count are the shell's;
// between frames the test polls the engine with a generous limit, as a
// window would sleep until the engine wakes it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/program/shell/frame_seams.hpp"
#include "app/program/shell/headless_app.hpp"
#include "app/state/shell/frame_output.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/app_shell/shell_fixture.hpp"

namespace veltrane::app {
namespace {

using Clock = std::chrono::steady_clock;
namespace keys = input::keys;

constexpr auto kEngineLimit = std::chrono::seconds(20);
constexpr int kFrameLimit = 3;

engine::PlaybackSessionState engine_state(AppState& state) {
  return state.client().snapshot_session_state();
}

// The workspace as the program draws it, and the actions the test pushes
// into the frame's list while it draws.
struct PushingWorkspace final : WorkspaceSeam {
  std::vector<AppAction> pending;
  void show(AppState& state, ui::Context& context, FrameOutput& output) override {
    for (AppAction& action : pending) output.actions.push_back(std::move(action));
    pending.clear();
    WorkspaceSeam::show(state, context, output);
  }
};

// Polls the engine until `done`, at most the limit.
template <class Done>
bool wait_for_engine(AppState& state, Done done) {
  const auto end = Clock::now() + kEngineLimit;
  while (!done(engine_state(state))) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs `first` as the first frame, then plain frames, until the engine holds
// the session's revision; the number of frames it took, or none.
std::optional<int> frames_until_engine_has_revision(HeadlessApp& app,
                                                    std::vector<ui::InputEvent> first) {
  AppState& state = *app.state;
  std::vector<ui::InputEvent> events = std::move(first);
  for (int frame = 1; frame <= kFrameLimit; ++frame) {
    acceptance_run_frame_with_input(app, std::move(events));
    events.clear();
    const std::uint64_t revision = state.sound.revision;
    if (wait_for_engine(state, [&](const engine::PlaybackSessionState& s) {
          return s.document_revision == revision;
        })) {
      return frame;
    }
  }
  return std::nullopt;
}

TEST(AppActionsEndToEnd, GuardedCableEditReachesTheRunningEngineAndCtrlZTakesItBack) {
  HeadlessApp app = acceptance_headless_app_new(
      engine::EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), std::nullopt});
  AppState& state = *app.state;
  auto workspace = std::make_shared<PushingWorkspace>();
  state.shell.seams.workspace = workspace;
  acceptance_settle_frames(app);

  workspace->pending.push_back(app_action(AppActionKind::StartAudio));
  acceptance_run_frame_with_input(app, {});
  ASSERT_TRUE(wait_for_engine(state, [&](const engine::PlaybackSessionState& s) {
    return s.audio_running && !s.transition_pending && s.document_revision == state.sound.revision;
  })) << state.status_message;
  acceptance_settle_frames(app);

  const synth::Patch before = sound::program_patch(*state.sound.current.patch());
  ASSERT_FALSE(before.cables.empty());
  const std::uint64_t start = state.sound.revision;
  synth::Cable halved = before.cables[0];
  halved.scale = synth::MappingValue::binary32(0.25f);
  ASSERT_NE(halved, before.cables[0]);
  workspace->pending.push_back(
      guarded_edit_batch_action(AppActionKind::EditDesignNowGuarded, start, "Cable scale",
                                {sound::DesignEdit{sound::DesignEdit::ReplaceCable{0, halved}}},
                                sound::begin_sound_edit_transaction(state.sound, "Cable scale")));
  const std::optional<int> edit_frames = frames_until_engine_has_revision(app, {});
  ASSERT_TRUE(edit_frames.has_value()) << state.status_message;
  EXPECT_LE(*edit_frames, 3);
  EXPECT_EQ(state.sound.revision, start + 1);
  // Stored in the patch's mapping precision, so compared as changed.
  EXPECT_NE(sound::program_patch(*state.sound.current.patch()).cables[0], before.cables[0]);
  EXPECT_TRUE(engine_state(state).audio_running);

  const std::optional<int> undo_frames = frames_until_engine_has_revision(
      app, {shell_test::key(keys::kZ, true, shell_test::command()),
            shell_test::key(keys::kZ, false, shell_test::command())});
  ASSERT_TRUE(undo_frames.has_value()) << state.status_message;
  EXPECT_LE(*undo_frames, 3);
  EXPECT_EQ(state.status_message, "Undo applied");
  EXPECT_GT(state.sound.revision, start + 1);
  EXPECT_EQ(sound::program_patch(*state.sound.current.patch()), before);
  EXPECT_TRUE(engine_state(state).audio_running);
}

}  // namespace
}  // namespace veltrane::app
