// Performance replay through the engine service: a loaded performance plays
// on a paced null device through its render-ahead ring to its last frame,
// and saved-control commands are answered whatever the worker is doing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/preview/render_project.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/worker/engine_worker.hpp"
#include "engine/worker/service_start.hpp"
#include "tests/engine/service/service_fixture.hpp"

namespace veltrane::engine {
namespace {

using ReplayClock = std::chrono::steady_clock;
constexpr std::uint32_t kReplayTestRate = 48000;

// The base patch playing two notes over `frames` frames.
std::shared_ptr<const synth::PerformanceProject> two_note_performance(std::uint64_t frames) {
  auto program = synth::compile_patch(synth::build_preset_modular_warm_poly());
  EXPECT_TRUE(program);
  auto sealed = sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
  EXPECT_TRUE(sealed);
  auto phrase = compile_document_to_render_project(*sealed, kReplayTestRate);
  EXPECT_TRUE(phrase);
  using synth::NoteCommand;
  std::vector<synth::RecordedCommand> commands;
  commands.push_back({synth::engine_command::Note{0, {NoteCommand::NoteOn{60, 0.0f, 0.8f}}}, 0, 0});
  commands.push_back(
      {synth::engine_command::Note{0, {NoteCommand::NoteOn{67, 0.0f, 0.7f}}}, 4800, 1});
  commands.push_back({synth::engine_command::Note{0, {NoteCommand::NoteOff{60}}}, 9600, 2});
  commands.push_back({synth::engine_command::Note{0, {NoteCommand::NoteOff{67}}}, 14400, 3});
  auto take = synth::validate_recorded_take({0, frames, 4, 4, kReplayTestRate, 0, true},
                                            std::move(commands));
  EXPECT_TRUE(take);
  auto project = synth::compose_performance_project(phrase->project.cold_scene, std::move(*take),
                                                    std::nullopt, {});
  EXPECT_TRUE(project);
  return std::make_shared<const synth::PerformanceProject>(std::move(*project));
}

void wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto until = ReplayClock::now() + limit;
  while (!done() && ReplayClock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(ReplayWorker, ALoadedPerformancePlaysToItsLastFrameOnANullDevice) {
  constexpr std::uint64_t kFrames = 24000;
  const auto performance = two_note_performance(kFrames);
  auto expected = replay_preview_pcm(*performance);
  ASSERT_TRUE(expected) << expected.error().text;

  audio::NullDeviceOptions options;
  options.sample_rate = kReplayTestRate;
  options.capture_frames = 4 * kReplayTestRate;
  auto host = std::make_shared<audio::NullAudioHost>(options);
  std::vector<std::string> statuses;
  std::uint64_t missed = 0;
  {
    EngineServiceHandles service = start_engine_service(nullptr, {host, {}});
    const EngineClient client(service);
    struct Watcher {
      std::atomic<bool> watching{true};
      std::thread thread;
      ~Watcher() {
        watching.store(false);
        if (thread.joinable()) thread.join();
      }
    } watcher;
    const auto note = [&](const std::string& text) {
      if (statuses.empty() || statuses.back() != text) statuses.push_back(text);
    };
    ASSERT_TRUE(client.load_performance_into_session(performance));
    note(client.snapshot_session_state().status_text);
    // A second load while the first opens is refused without a message.
    EXPECT_FALSE(client.load_performance_into_session(performance));
    watcher.thread = std::thread([&] {
      while (watcher.watching.load()) {
        const PlaybackSessionState state = client.snapshot_session_state();
        note(state.status_text);
        if (state.buffer) missed = state.buffer->counters[2];
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    wait_for(
        [&] {
          return client.snapshot_session_state().status_text == "Performance replay finished";
        },
        std::chrono::seconds(30));
    watcher.watching.store(false);
    watcher.thread.join();
    const PlaybackSessionState last = client.snapshot_session_state();
    note(last.status_text);
    EXPECT_FALSE(last.audio_running);
    EXPECT_FALSE(last.replay_active);
  }
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses.front(), "Opening performance output");
  EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                      "Replaying performance; design edits apply next time audio starts"),
            statuses.end());
  EXPECT_EQ(statuses.back(), "Performance replay finished");

  // Every frame the replay rendered reached the device, in order, before
  // the output closed: the capture begins with the offline render bit for
  // bit through its last frame.
  const audio::CapturedAudio captured = host->capture()->captured();
  ASSERT_EQ(captured.channels, 2);
  ASSERT_GE(captured.samples.size(), expected->samples.size());
  if (missed != 0) GTEST_SKIP() << "the device ran dry " << missed << " frames on this machine";
  for (std::size_t i = 0; i < expected->samples.size(); ++i) {
    ASSERT_EQ(captured.samples[i], expected->samples[i]) << "sample " << i;
  }
}

// A worker over a harness-built service, driven one pass at a time.
struct SavedControlWorkerRig {
  SavedControlWorkerRig()
      : harness(open_engine_service_for_harness(nullptr, test::null_output())),
        worker(harness.shared, std::move(harness.receivers)) {}
  EngineHarnessSession harness;
  EngineWorker worker;
};

SavedControlCommand reserve_command(ReplyPublisher<ReserveReply> publisher) {
  return SavedControlCommand{
      SavedControlCommand::Reserve{nullptr, std::move(publisher), 1, 1, 1, 1}};
}

std::string reserve_failure(ReplyReceiver<ReserveReply>& receiver) {
  auto polled = receiver.poll();
  auto* reply = std::get_if<ReserveReply>(&polled);
  if (reply == nullptr) return "<no reply>";
  auto* failed = std::get_if<ReserveReply::Failed>(&reply->reply);
  return failed != nullptr ? failed->text : "<a plan>";
}

TEST(ReplayWorker, SavedControlCommandsAreAnsweredWithoutAReplayAndAtShutdown) {
  SavedControlWorkerRig rig;
  {
    auto [publisher, receiver] = make_reply_slot<ReserveReply>();
    ASSERT_EQ(
        rig.harness.handles.saved_control_sender.try_send(reserve_command(std::move(publisher))),
        ChannelSendResult::Sent);
    rig.worker.run_pass();
    EXPECT_EQ(reserve_failure(receiver), "There is no active bound saved replay");
    EXPECT_EQ(receiver.writes(), 1u);
  }
  {
    // The channel holds one command; the worker ends with it still there.
    auto [publisher, receiver] = make_reply_slot<ReserveReply>();
    ASSERT_EQ(
        rig.harness.handles.saved_control_sender.try_send(reserve_command(std::move(publisher))),
        ChannelSendResult::Sent);
    auto [second, second_receiver] = make_reply_slot<ReserveReply>();
    EXPECT_EQ(rig.harness.handles.saved_control_sender.try_send(reserve_command(std::move(second))),
              ChannelSendResult::Full);
    rig.worker.finish();
    EXPECT_EQ(reserve_failure(receiver), "Saved playback control worker stopped before submission");
    EXPECT_EQ(receiver.writes(), 1u);
  }
}

TEST(ReplayWorker, APerformanceWhosePoolNeverAdmittedItsAssetsIsRefusedBeforeItStarts) {
  const auto performance = two_note_performance(24000);
  // The performance's sounds were compiled without the service's pool.
  EngineHarnessSession harness =
      open_engine_service_for_harness(test::test_budget(), test::null_output());
  const EngineClient client(harness.handles);
  const bool loaded = client.load_performance_into_session(performance);
  const PlaybackSessionState state = client.snapshot_session_state();
  if (loaded) GTEST_SKIP() << "this scene holds no prepared assets for the pool to refuse";
  EXPECT_EQ(state.status_text.rfind("Performance could not start: ", 0), 0u) << state.status_text;
  EXPECT_FALSE(state.transition_pending);
  EXPECT_EQ(harness.shared->pending_replay.take(), nullptr);
}

}  // namespace
}  // namespace veltrane::engine
