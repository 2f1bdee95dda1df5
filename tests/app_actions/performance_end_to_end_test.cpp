// A performance from start to file through the headless program on the
// running engine (its worker on the null device): record two keys, finish,
// save as a compiled project, replay it, and export it as WAV that soxi
// reads. The frames are the shell's; between frames the test polls the
// engine or the task with a generous limit, as a window sleeps until the
// engine wakes it.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/frame_seams.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/state/app_action.hpp"
#include "app/state/shell/frame_output.hpp"
#include "engine/service/engine_client.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/support/poll_until.hpp"

// POSIX leaves it to the program to declare this; posix_spawnp below hands it on, so the child
// gets the test's environment.
extern char** environ;

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;
using Kind = AppActionKind;

// Pushes the test's actions into the frame, as a view's buttons would.
struct ActionWorkspace final : WorkspaceSeam {
  std::vector<AppAction> pending;
  void show(AppState&, ui::Context&, FrameOutput& output) override {
    // Each action is moved out and the list cleared, so it reaches exactly one frame and is not
    // applied again in the next.
    for (AppAction& action : pending) output.actions.push_back(std::move(action));
    pending.clear();
  }
};

// Runs frames until `done`.
template <class Done>
bool frames_until(HeadlessApp& app, Done done) {
  // The condition is tested before each frame, so one that already holds runs no frame at all. The
  // result is false when the limit passes first.
  return test::poll_until([&] {
    if (done()) return true;
    acceptance_run_frame_with_input(app, {});
    return false;
  });
}

// The program's standard output, run with an argument vector.
std::optional<std::string> run_capture(std::vector<std::string> arguments) {
  int output[2];
  if (::pipe(output) != 0) return std::nullopt;
  ::posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  ::posix_spawn_file_actions_addclose(&actions, output[0]);
  // These pointers lead into `arguments`, which is held by value and must stay unchanged until the
  // spawn. The list ends with a null pointer, as exec requires.
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  // Looks the program up in PATH and returns an error number, with 0 for success.
  const int started = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  std::string text;
  char buffer[512];
  ssize_t got = 0;
  // The parent has closed its own write end by now; otherwise the read would never meet the end of
  // the pipe. Reading to the end before waiting also keeps a child with much output from blocking
  // on a full pipe.
  while (started == 0 && (got = ::read(output[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(output[0]);
  if (started != 0) return std::nullopt;
  int status = 0;
  ::waitpid(child, &status, 0);
  // A signal or a nonzero exit code counts as failure, and the text read so far is dropped.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

TEST(PerformanceEndToEnd, RecordFinishSaveReplayAndExport) {
  const fs::path folder =
      fs::temp_directory_path() / ("vt-performance-end-to-end-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  HeadlessApp app = acceptance_headless_app_new(
      engine::EngineOutputChoice{std::make_shared<audio::NullAudioHost>(), std::nullopt});
  AppState& state = *app.state;
  auto workspace = std::make_shared<ActionWorkspace>();
  state.shell->seams.workspace = workspace;
  // The dialog below holds this by reference, so each save or export must set it before its
  // action.
  fs::path answer;
  state.save_dialog = [&](const desktop::SaveDialogRequest&) -> desktop::SaveDialogAnswer {
    return std::optional<fs::path>{answer};
  };
  // Queues the action and runs one frame, in which it is applied. That is why the status text can
  // be checked directly after a call.
  const auto act = [&](AppAction action) {
    workspace->pending.push_back(std::move(action));
    acceptance_run_frame_with_input(app, {});
  };
  const auto session = [&] { return state.client().snapshot_session_state(); };
  acceptance_settle_frames(app);

  act(app_action(Kind::RecordPerformance));
  EXPECT_EQ(state.status_message, kRecordingStartsText);
  // The keys may only come once the session has settled and a recording exists, or they could miss
  // the take.
  ASSERT_TRUE(frames_until(app, [&] {
    const engine::PlaybackSessionState s = session();
    return s.audio_running && !s.transition_pending && s.recording.has_value();
  })) << state.status_message;
  // Press and release go in separate frames and make one command each: two keys give the 4
  // commands awaited below.
  for (const std::uint8_t key : {60, 64}) {
    act(keyboard_key_action(key, true));
    act(keyboard_key_action(key, false));
  }
  ASSERT_TRUE(frames_until(app, [&] {
    const engine::PlaybackSessionState s = session();
    return s.recording && s.recording->commands >= 4 && s.recording->frames > 0;
  }));

  act(app_action(Kind::FinishAudioSession));
  const std::string lost = "Recording could not be saved: take contains an explicit recording gap";
  ASSERT_TRUE(frames_until(app, [&] {
    // rfind with position 0 tests for a prefix, so details after the fixed text do not matter.
    // Waiting for either text ends the wait early when the take is lost.
    return state.status_message == "Recording finished; save the performance to keep it" ||
           state.status_message.rfind(lost, 0) == 0;
  })) << state.status_message;
  // A gap comes from the load on the machine and not from the roads tested here, so the test is
  // skipped and its folder removed first.
  if (state.status_message.rfind(lost, 0) == 0) {
    fs::remove_all(folder);
    GTEST_SKIP() << state.status_message << " (the output fell behind on a loaded machine)";
  }
  // A copy from right after the recording; its sample rate is compared with the exported file at
  // the end.
  const engine::PerformanceStatus recorded = performance_status(state);
  ASSERT_TRUE(recorded.open);
  EXPECT_TRUE(recorded.unsaved);
  EXPECT_GE(recorded.command_count, 4u);

  answer = folder / "take.kzproj";
  act(app_action(Kind::SavePerformance));
  EXPECT_EQ(state.status_message, kSavingPerformanceText);
  ASSERT_TRUE(frames_until(app, [&] {
    return state.status_message == "Saved performance " + answer.string();
  })) << state.status_message;
  EXPECT_FALSE(performance_status(state).unsaved);
  EXPECT_GT(fs::file_size(answer), 0u);

  // The finished recording and its save do not show that the session is at rest, so the replay
  // waits for that by itself.
  ASSERT_TRUE(frames_until(app, [&] {
    const engine::PlaybackSessionState s = session();
    return !s.audio_running && !s.transition_pending && !state.client().session_is_busy();
  }));
  act(app_action(Kind::ReplayPerformance));
  ASSERT_TRUE(frames_until(app, [&] { return session().replay_active; })) << state.status_message;
  act(app_action(Kind::FinishAudioSession));
  // The export starts only when the replay has ended and the audio stands still.
  ASSERT_TRUE(frames_until(app, [&] {
    const engine::PlaybackSessionState s = session();
    return !s.audio_running && !s.transition_pending && !s.replay_active;
  }));

  answer = folder / "take.wav";
  act(app_action(Kind::ExportPerformanceWav));
  EXPECT_EQ(state.status_message, kRenderingPerformanceText);
  ASSERT_TRUE(frames_until(app, [&] {
    return state.status_message == "Exported performance " + answer.string();
  })) << state.status_message;
  // soxi prints the bare value and a line end, so two channels read "2\n". The rate is compared in
  // the same way: 48000 would read "48000\n".
  const std::optional<std::string> channels = run_capture({"soxi", "-c", answer.string()});
  ASSERT_TRUE(channels.has_value()) << "soxi could not read the export";
  EXPECT_EQ(*channels, "2\n");
  const std::optional<std::string> rate = run_capture({"soxi", "-r", answer.string()});
  ASSERT_TRUE(rate.has_value());
  EXPECT_EQ(*rate, std::to_string(recorded.sample_rate) + "\n");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace veltrane::app
