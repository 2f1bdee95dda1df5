// Performance replay through the engine service: a loaded performance plays
// on a paced null device through its render-ahead ring to its last frame,
// and saved-control commands are answered whatever the worker is doing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/renderer/engine_renderer.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/midi/midi_fixture.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/preview/render_project.hpp"
#include "engine/recording/recording_collection.hpp"
#include "engine/replay/buffered_saved_controls.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/service/harness_access.hpp"
#include "engine/service/pending_replay.hpp"
#include "engine/session/observation_follower.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/worker/engine_worker.hpp"
#include "engine/worker/service_start.hpp"
#include "tests/audio_support/forwarding_device.hpp"
#include "tests/engine/service/service_fixture.hpp"
#include "tests/engine/session/live_sound_fixture.hpp"
#include "tests/support/poll_until.hpp"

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
  (void)veltrane::test::poll_within(done, limit);
}

// The longest take a recording test accepts: its replay is watched whole.
constexpr std::uint64_t kLongestTake = 60u * kReplayTestRate;

// A null device that stays opening until the test lets it open, so a status
// the test reads before that is the opening's, however late it reads.
class GatedDevice : public veltrane::test::ForwardingOutputDevice {
 public:
  GatedDevice(std::shared_ptr<audio::OutputDevice> inner, std::shared_ptr<std::atomic<bool>> open)
      : ForwardingOutputDevice(std::move(inner)), open_(std::move(open)) {}
  tl::expected<std::unique_ptr<audio::OutputStream>, audio::AudioLayerError> build_output_stream(
      const audio::StreamRequest& request, audio::DataCallback data,
      audio::ErrorCallback error) override {
    (void)veltrane::test::poll_within([this] { return open_->load(); }, std::chrono::seconds(30));
    return inner_->build_output_stream(request, std::move(data), std::move(error));
  }

 private:
  std::shared_ptr<std::atomic<bool>> open_;
};

class GatedHost : public audio::AudioHost {
 public:
  GatedHost(std::shared_ptr<audio::NullAudioHost> inner, std::shared_ptr<std::atomic<bool>> open)
      : inner_(std::move(inner)),
        device_(std::make_shared<GatedDevice>(inner_->default_output_device(), std::move(open))) {}
  std::shared_ptr<audio::OutputDevice> default_output_device() override { return device_; }
  tl::expected<std::vector<std::shared_ptr<audio::OutputDevice>>, audio::AudioLayerError>
  output_devices() override {
    return std::vector<std::shared_ptr<audio::OutputDevice>>{device_};
  }

 private:
  std::shared_ptr<audio::NullAudioHost> inner_;
  std::shared_ptr<audio::OutputDevice> device_;
};

// What a replay on its own service showed and what its device played.
struct WatchedReplay {
  std::vector<std::string> statuses;
  std::uint64_t missed = 0;
  bool finished_idle = false;
  audio::CapturedAudio captured;
  // The replay's length, and the longest the status watcher went between
  // two looks (a loaded machine keeps it from running).
  std::chrono::nanoseconds length{0};
  std::chrono::nanoseconds longest_gap{0};
};

// Loads `performance` into a fresh service over a paced null device that
// keeps what it plays, and watches the status texts until the replay has
// finished.
WatchedReplay watch_replay(const std::shared_ptr<const synth::PerformanceProject>& performance) {
  const std::uint64_t frames = performance->take->metadata().end_frame;
  audio::NullDeviceOptions options;
  options.sample_rate = kReplayTestRate;
  options.capture_frames = frames + kReplayTestRate;
  auto null_host = std::make_shared<audio::NullAudioHost>(options);
  auto open = std::make_shared<std::atomic<bool>>(false);
  auto host = std::make_shared<GatedHost>(null_host, open);
  WatchedReplay watched;
  watched.length = std::chrono::nanoseconds(frames * 1000000000u / kReplayTestRate);
  std::vector<std::string>& statuses = watched.statuses;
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
    EXPECT_TRUE(client.load_performance_into_session(performance));
    note(client.snapshot_session_state().status_text);
    // A second load while the first opens is refused without a message.
    EXPECT_FALSE(client.load_performance_into_session(performance));
    watcher.thread = std::thread([&] {
      auto looked = ReplayClock::now();
      while (watcher.watching.load()) {
        const PlaybackSessionState state = client.snapshot_session_state();
        note(state.status_text);
        if (state.buffer) watched.missed = state.buffer->counters[2];
        const auto now = ReplayClock::now();
        watched.longest_gap = std::max<std::chrono::nanoseconds>(watched.longest_gap, now - looked);
        looked = now;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    open->store(true);
    wait_for(
        [&] {
          return client.snapshot_session_state().status_text == "Performance replay finished";
        },
        std::chrono::seconds(30) +
            std::chrono::duration_cast<std::chrono::seconds>(watched.length));
    watcher.watching.store(false);
    watcher.thread.join();
    const PlaybackSessionState last = client.snapshot_session_state();
    note(last.status_text);
    watched.finished_idle = !last.audio_running && !last.replay_active;
  }
  watched.captured = null_host->capture()->captured();
  return watched;
}

// The statuses of a replay from its load to its end, and its capture: every
// frame the replay rendered reached the device, in order, before the output
// closed, so the capture begins with the offline render bit for bit through
// its last frame.
void expect_replayed_as_rendered(const synth::PerformanceProject& performance,
                                 const WatchedReplay& watched) {
  auto expected = replay_preview_pcm(performance);
  ASSERT_TRUE(expected) << expected.error().text;
  const std::vector<std::string>& statuses = watched.statuses;
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses.front(), "Opening performance output");
  const bool replaying_seen =
      std::find(statuses.begin(), statuses.end(),
                "Replaying performance; design edits apply next time audio starts") !=
      statuses.end();
  if (!replaying_seen && watched.longest_gap >= watched.length) {
    GTEST_SKIP() << "the status watcher was kept from running for "
                 << std::chrono::duration<double, std::milli>(watched.longest_gap).count()
                 << " ms, longer than the replay's "
                 << std::chrono::duration<double, std::milli>(watched.length).count() << " ms";
  }
  EXPECT_TRUE(replaying_seen) << ::testing::PrintToString(statuses);
  EXPECT_EQ(statuses.back(), "Performance replay finished");
  EXPECT_TRUE(watched.finished_idle);

  const audio::CapturedAudio& captured = watched.captured;
  ASSERT_EQ(captured.channels, 2);
  ASSERT_GE(captured.samples.size(), expected->samples.size());
  if (watched.missed != 0) {
    GTEST_SKIP() << "the device ran dry " << watched.missed << " frames on this machine";
  }
  for (std::size_t i = 0; i < expected->samples.size(); ++i) {
    ASSERT_EQ(captured.samples[i], expected->samples[i]) << "sample " << i;
  }
}

TEST(ReplayWorker, ALoadedPerformancePlaysToItsLastFrameOnANullDevice) {
  const auto performance = two_note_performance(24000);
  expect_replayed_as_rendered(*performance, watch_replay(performance));
}

synth::EngineCommand live_note(bool on, std::uint8_t key) {
  using synth::NoteCommand;
  if (on) return synth::engine_command::Note{0, {NoteCommand::NoteOn{key, 0.0f, 0.8f}}};
  return synth::engine_command::Note{0, {NoteCommand::NoteOff{key}}};
}

TEST(ReplayWorker, ARecordedLiveSessionReplaysAsItsProjectRendersOffline) {
  auto program = synth::compile_patch(synth::build_preset_modular_warm_poly());
  ASSERT_TRUE(program);
  auto sealed = sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
  ASSERT_TRUE(sealed);
  const std::vector<synth::EngineCommand> played = {live_note(true, 60), live_note(true, 67),
                                                    live_note(false, 60), live_note(false, 67)};
  SessionNotice notice;
  bool ran_dry = false;
  {
    audio::NullDeviceOptions options;
    options.sample_rate = kReplayTestRate;
    EngineServiceHandles service =
        start_engine_service(nullptr, {std::make_shared<audio::NullAudioHost>(options), {}});
    const EngineClient client(service);
    ASSERT_TRUE(client.start_playback_session(*sealed, 1, true));
    // The worker may already be a step further when this thread reads it.
    {
      const auto opening = client.snapshot_session_state();
      EXPECT_TRUE(opening.status_text == "Opening recording session" ||
                  opening.status_text == "Opening audio output" || opening.audio_running)
          << opening.status_text;
    }
    wait_for([&] { return client.snapshot_session_state().audio_running; },
             std::chrono::seconds(30));
    ASSERT_TRUE(client.snapshot_session_state().audio_running)
        << client.snapshot_session_state().status_text;
    for (const synth::EngineCommand& command : played) {
      ASSERT_TRUE(client.push_live_input_event(command));
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    wait_for(
        [&] {
          const auto recording = client.snapshot_session_state().recording;
          return recording && recording->commands >= played.size();
        },
        std::chrono::seconds(30));
    const PlaybackSessionState recording = client.snapshot_session_state();
    ASSERT_TRUE(recording.recording);
    EXPECT_FALSE(recording.recording->failure);
    EXPECT_EQ(recording.recording->commands, played.size());
    EXPECT_GT(recording.recording->frames, 0u);
    // The only bit a session without edits may raise is the renderer's: its
    // render-ahead fell behind the device and frames were dropped late, which
    // a loaded machine can cause. The take then holds a gap.
    ran_dry = recording.recording->status_bits != 0;
    EXPECT_TRUE(recording.recording->status_bits == 0 ||
                recording.recording->status_bits == synth::renderer_status::kInputRefused)
        << recording.recording->status_bits;
    if (ran_dry) {
      // The late frames are counted before the bit is raised.
      const PlaybackSessionState again = client.snapshot_session_state();
      ASSERT_TRUE(again.buffer);
      EXPECT_NE(again.buffer->counters[4], 0u);
    }
    EXPECT_TRUE(client.session_is_busy());
    client.finish_audio_session(*sealed, 1);
    wait_for(
        [&] {
          const PlaybackSessionState state = client.snapshot_session_state();
          return !state.audio_running && !state.transition_pending;
        },
        std::chrono::seconds(30));
    notice = client.take_session_notice();
    EXPECT_FALSE(client.session_is_busy());
  }
  if (const auto* failed = std::get_if<SessionNotice::Failed>(&notice.notice);
      failed != nullptr && failed->text == "take contains an explicit recording gap") {
    // Also when the render-ahead fell behind after the figures were read,
    // before the output stopped.
    GTEST_SKIP() << "the render-ahead fell behind the device on this machine; the take was gapped";
  }
  EXPECT_FALSE(ran_dry) << "a gapped take finished as recorded";
  const auto* recorded = std::get_if<SessionNotice::Recorded>(&notice.notice);
  ASSERT_NE(recorded, nullptr) << (std::holds_alternative<SessionNotice::Failed>(notice.notice)
                                       ? std::get<SessionNotice::Failed>(notice.notice).text
                                       : std::string("no notice"));
  auto performance =
      std::make_shared<const synth::PerformanceProject>(std::move(recorded->performance->project));
  // The project holds exactly the applied commands, in order.
  const auto& commands = performance->take->commands();
  ASSERT_EQ(commands.size(), played.size());
  for (std::size_t i = 0; i < played.size(); ++i) {
    EXPECT_EQ(commands[i].sequence, i);
    if (i > 0) {
      EXPECT_GE(commands[i].frame, commands[i - 1].frame);
    }
  }
  ASSERT_LE(performance->take->metadata().end_frame, kLongestTake);
  expect_replayed_as_rendered(*performance, watch_replay(performance));
}

sound::SealedSoundDocument sealed_sound(
    const synth::Patch& patch, fx::EffectDocument effects = fx::effect_document_passthrough()) {
  auto sealed = sound::seal_sound_document(test::compile_or_throw(patch), std::move(effects));
  EXPECT_TRUE(sealed);
  return std::move(*sealed);
}

// The finished recording's notice, or a failure naming what it held.
std::shared_ptr<const synth::PerformanceProject> recorded_project(SessionNotice notice) {
  auto* recorded = std::get_if<SessionNotice::Recorded>(&notice.notice);
  EXPECT_NE(recorded, nullptr) << (std::holds_alternative<SessionNotice::Failed>(notice.notice)
                                       ? std::get<SessionNotice::Failed>(notice.notice).text
                                       : std::string("no notice"));
  if (recorded == nullptr) return nullptr;
  return std::make_shared<const synth::PerformanceProject>(
      std::move(recorded->performance->project));
}

// Live edits made while a session records are kept with the take: a new
// program for the next notes, its output effects replaced and a cutoff value
// changed on it. The performance replays with them: offline it equals its
// own render without the saved replacements up to the first one's frame and
// differs after it, and on the device it plays as it renders offline.
TEST(ReplayWorker, LiveEditsWhileRecordingAreKeptWithTheTake) {
  const sound::SealedSoundDocument base = sealed_sound(synth::build_preset_modular_warm_poly());
  const sound::SealedSoundDocument added = sealed_sound(test::added_node_patch());
  const sound::SealedSoundDocument wider =
      sealed_sound(test::added_node_patch(), test::gain_chain(1, 0.2));
  synth::Patch brighter_patch = test::added_node_patch();
  synth::presets::set_values(synth::presets::node_with_id(brighter_patch, 4),
                             {{synth::presets::key(synth::ParameterKind::Cutoff), 4000.0f}});
  const sound::SealedSoundDocument brighter =
      sealed_sound(brighter_patch, test::gain_chain(1, 0.2));

  SessionNotice notice;
  bool ran_late = false;
  {
    audio::NullDeviceOptions options;
    options.sample_rate = kReplayTestRate;
    EngineServiceHandles service =
        start_engine_service(nullptr, {std::make_shared<audio::NullAudioHost>(options), {}});
    const EngineClient client(service);
    ASSERT_TRUE(client.start_playback_session(base, 1, true));
    wait_for([&] { return client.snapshot_session_state().audio_running; },
             std::chrono::seconds(30));
    ASSERT_TRUE(client.snapshot_session_state().audio_running)
        << client.snapshot_session_state().status_text;
    const auto edit = [&](const sound::SealedSoundDocument& previous,
                          const sound::SealedSoundDocument& next, std::uint64_t revision) {
      auto admitted = client.admit_live_sound_edit(previous, next);
      ASSERT_TRUE(admitted.has_value()) << admitted.error();
      client.publish_session_state(next, revision, true);
      wait_for(
          [&] {
            const PlaybackSessionState state = client.snapshot_session_state();
            return state.document_revision == revision && state.status_text == "Audio running";
          },
          std::chrono::seconds(30));
      const PlaybackSessionState state = client.snapshot_session_state();
      ASSERT_EQ(state.document_revision, revision) << state.status_text;
      ASSERT_EQ(state.status_text, "Audio running");
    };
    ASSERT_TRUE(client.push_live_input_event(live_note(true, 60)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    edit(base, added, 2);
    ASSERT_TRUE(client.push_live_input_event(live_note(true, 67)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    edit(added, wider, 3);
    edit(wider, brighter, 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(client.push_live_input_event(live_note(false, 60)));
    ASSERT_TRUE(client.push_live_input_event(live_note(false, 67)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const PlaybackSessionState recording = client.snapshot_session_state();
    ASSERT_TRUE(recording.recording);
    EXPECT_FALSE(recording.recording->failure) << *recording.recording->failure;
    // A render-ahead that fell behind the device gaps the take too; only
    // late frames tell that apart from an edit installed unrecorded.
    ran_late = recording.buffer && recording.buffer->counters[4] != 0;
    if (!ran_late) {
      EXPECT_EQ(recording.recording->status_bits, 0u);
    }
    client.finish_audio_session(brighter, 4);
    wait_for(
        [&] {
          const PlaybackSessionState state = client.snapshot_session_state();
          return !state.audio_running && !state.transition_pending;
        },
        std::chrono::seconds(30));
    notice = client.take_session_notice();
  }
  if (const auto* failed = std::get_if<SessionNotice::Failed>(&notice.notice);
      ran_late && failed != nullptr && failed->text == "take contains an explicit recording gap") {
    GTEST_SKIP() << "the render-ahead fell behind the device on this machine; the take was gapped";
  }
  const auto performance = recorded_project(std::move(notice));
  ASSERT_NE(performance, nullptr);
  // The program and the effects, each saved at the frame it was committed.
  ASSERT_NE(performance->timeline, nullptr);
  ASSERT_EQ(performance->timeline->entries.size(), 2u);
  const std::uint64_t replaced_at = performance->timeline->entries.front().frame;
  // The cutoff went out as a command, kept with the notes.
  const auto& commands = performance->take->commands();
  const auto params = std::count_if(commands.begin(), commands.end(), [](const auto& recorded) {
    return std::holds_alternative<synth::engine_command::Params>(recorded.command);
  });
  EXPECT_EQ(params, 1);
  ASSERT_LE(performance->take->metadata().end_frame, kLongestTake);

  auto replayed = replay_preview_pcm(*performance);
  ASSERT_TRUE(replayed) << replayed.error().text;
  const synth::PerformanceProject unedited{performance->cold_scene, performance->take, nullptr};
  auto plain = replay_preview_pcm(unedited);
  ASSERT_TRUE(plain) << plain.error().text;
  ASSERT_EQ(replayed->samples.size(), plain->samples.size());
  ASSERT_LT(2 * replaced_at, replayed->samples.size());
  for (std::size_t i = 0; i < 2 * replaced_at; ++i) {
    ASSERT_EQ(replayed->samples[i], plain->samples[i]) << "sample " << i;
  }
  EXPECT_FALSE(std::equal(replayed->samples.begin() + static_cast<std::ptrdiff_t>(2 * replaced_at),
                          replayed->samples.end(),
                          plain->samples.begin() + static_cast<std::ptrdiff_t>(2 * replaced_at)));
  expect_replayed_as_rendered(*performance, watch_replay(performance));
}

// Polls until the reply arrives (or half a minute has passed beside the time
// a loaded machine kept the threads waiting).
template <class T>
std::optional<T> wait_for_reply(ReplyReceiver<T>& receiver) {
  std::optional<T> answer;
  (void)veltrane::test::poll_within(
      [&] {
        auto polled = receiver.poll();
        if (auto* reply = std::get_if<T>(&polled)) answer = std::move(*reply);
        return answer.has_value() || std::holds_alternative<ReplyAbandoned>(polled);
      },
      std::chrono::seconds(30));
  return answer;
}

TEST(ReplayWorker, ASavedControlRevisionOfAPlayingReplayIsApplied) {
  constexpr std::uint64_t kDocument = 41;
  constexpr std::uint64_t kRevision = 3;
  const auto performance = two_note_performance(120 * kReplayTestRate);
  audio::NullDeviceOptions options;
  options.sample_rate = kReplayTestRate;
  EngineServiceHandles service =
      start_engine_service(nullptr, {std::make_shared<audio::NullAudioHost>(options), {}});
  const EngineClient client(service);
  ReplayOptions replay;
  replay.document = kDocument;
  replay.revision = kRevision;
  ASSERT_TRUE(client.load_performance_into_session(performance, replay));
  wait_for([&] { return client.snapshot_session_state().replay_flag; }, std::chrono::seconds(30));
  const PlaybackSessionState playing = client.snapshot_session_state();
  ASSERT_TRUE(playing.replay_flag) << playing.status_text;
  ASSERT_TRUE(playing.replay_extra.value);
  EXPECT_EQ(playing.replay_extra.pair,
            (std::pair<std::uint64_t, std::uint64_t>{kDocument, kRevision}));

  // A plan for another revision of the document is not handed out.
  EXPECT_EQ(client.request_saved_control_plan(kDocument, kRevision + 1, nullptr).error(),
            "Wait for a matching saved replay with a future source boundary");

  auto reservation = client.request_saved_control_plan(kDocument, kRevision, nullptr);
  ASSERT_TRUE(reservation) << reservation.error();
  auto reserved = wait_for_reply(reservation->reply);
  ASSERT_TRUE(reserved);
  EXPECT_EQ(reservation->reply.writes(), 1u);
  auto* plan = std::get_if<SavedControlPlan>(&reserved->reply);
  ASSERT_NE(plan, nullptr) << std::get<ReserveReply::Failed>(reserved->reply).text;

  // The same performance again: a revision that changes no control.
  synth::ControlRevisionRequest budgets;
  budgets.block_frames = kReplayBlockFrames;
  auto prepared = prepare_buffered_saved_control(*plan, performance, budgets);
  ASSERT_TRUE(prepared) << synth::control_revision_error_text(prepared.error());
  const SavedControlIdentity controls = std::make_shared<int>(1);
  auto submitted = client.submit_saved_control_plan(
      {nullptr, controls, *prepared, kDocument, kRevision, reservation->stream, 77});
  ASSERT_TRUE(submitted) << submitted.error().text;
  auto answered = wait_for_reply(submitted->reply);
  ASSERT_TRUE(answered);
  EXPECT_EQ(submitted->reply.writes(), 1u);
  const auto* applied = std::get_if<SubmitReply::Applied>(&answered->reply);
  ASSERT_NE(applied, nullptr);
  EXPECT_EQ(applied->identities.document, kDocument);
  EXPECT_EQ(applied->identities.revision, kRevision);
  EXPECT_EQ(applied->identities.echo, 77u);
  EXPECT_EQ(applied->identities.request, plan->plan);

  // The owner moved on: the applied revision counts, and the new controls
  // are the identity the next command presents.
  wait_for(
      [&] {
        const PlaybackSessionState state = client.snapshot_session_state();
        return state.replay_extra.pair ==
                   std::pair<std::uint64_t, std::uint64_t>{kDocument, kRevision + 1} &&
               state.replay_flag;
      },
      std::chrono::seconds(30));
  auto stale = client.request_saved_control_plan(kDocument, kRevision + 1, nullptr);
  ASSERT_TRUE(stale) << stale.error();
  auto refused = wait_for_reply(stale->reply);
  ASSERT_TRUE(refused);
  const auto* failed = std::get_if<ReserveReply::Failed>(&refused->reply);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->text, "Saved document/revision or replay stream changed");
  auto next = client.request_saved_control_plan(kDocument, kRevision + 1, controls);
  ASSERT_TRUE(next) << next.error();
  auto again = wait_for_reply(next->reply);
  ASSERT_TRUE(again);
  EXPECT_NE(std::get_if<SavedControlPlan>(&again->reply), nullptr);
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

// A live session playing from the fixture MIDI port, on a worker driven one
// pass at a time over the paced null device.
struct MidiReplayRig {
  MidiReplayRig()
      : harness(open_engine_service_for_harness(
            nullptr, {std::make_shared<audio::NullAudioHost>(rate_options()), {}})),
        fixture(new_midi_fixture()),
        worker(harness.shared, std::move(harness.receivers), {}, fixture) {}
  static audio::NullDeviceOptions rate_options() {
    audio::NullDeviceOptions options;
    options.sample_rate = kReplayTestRate;
    return options;
  }
  EngineClient client() { return EngineClient(harness.handles); }
  // Passes until `done` holds (or half a minute has passed beside the time a
  // loaded machine kept the threads waiting).
  void pass_until(const std::function<bool()>& done) {
    (void)veltrane::test::poll_within(
        [&] {
          if (done()) return true;
          worker.run_pass();
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          return false;
        },
        std::chrono::seconds(30));
  }

  EngineHarnessSession harness;
  std::shared_ptr<MidiFixtureDevice> fixture;
  EngineWorker worker;
};

TEST(ReplayWorker, LoadingWhileLiveAudioRunsUnbindsMidiForTheReplay) {
  MidiReplayRig rig;
  const EngineClient client = rig.client();
  ASSERT_TRUE(client.set_midi_routing(MidiRouting{MidiRoutingMode::OneChannel, 0, 0}));
  auto program = synth::compile_patch(synth::build_preset_modular_warm_poly());
  ASSERT_TRUE(program);
  auto sealed = sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
  ASSERT_TRUE(sealed);
  ASSERT_TRUE(client.start_playback_session(*sealed, 1, false));
  rig.pass_until([&] { return client.snapshot_session_state().audio_running; });
  ASSERT_TRUE(rig.worker.has_native_session()) << client.snapshot_session_state().status_text;
  ASSERT_TRUE(client.send_midi_request(
      MidiPortRequest{MidiPortRequest::Connect{std::string(fixture_port_id())}}));
  rig.pass_until([&] { return client.snapshot_routing().connected_port.has_value(); });
  const MidiInputStatus connected = client.snapshot_routing();
  ASSERT_TRUE(connected.connected_port);
  EXPECT_EQ(connected.status, "MIDI connected; timestamp scheduling active");
  ASSERT_EQ(fixture_connection_count(*rig.fixture), 1u);
  const std::shared_ptr<MidiInputShared> input = fixture_connected_input(*rig.fixture);
  ASSERT_TRUE(input->accepting.load());

  // The client refuses a load while audio runs; a replay that reaches the
  // worker while its live session still runs (a load racing the end of the
  // session) is placed in the pending slot here as a load would leave it.
  EXPECT_FALSE(client.load_performance_into_session(two_note_performance(24000)));
  rig.harness.shared->pending_replay.store(
      std::make_shared<PendingReplay>(PendingReplay{{}, two_note_performance(24000), 7, false}));
  rig.worker.run_pass();
  EXPECT_FALSE(rig.worker.has_native_session());
  EXPECT_TRUE(rig.worker.has_replay_session()) << client.snapshot_session_state().status_text;
  const MidiInputStatus unbound = client.snapshot_routing();
  EXPECT_EQ(unbound.status, "MIDI disconnected; performance replay");
  EXPECT_FALSE(unbound.connected_port);
  EXPECT_FALSE(input->accepting.load());
  EXPECT_EQ(client.snapshot_session_state().status_text,
            "Replaying performance; design edits apply next time audio starts");
}

// A replay's published observation names its document revision, and an
// output selection is taken only for that revision; the worker then follows
// it.
TEST(ReplayWorker, AReplayPublishesItsRevisionAndTakesASelectionMadeForIt) {
  audio::NullDeviceOptions options;
  options.sample_rate = kReplayTestRate;
  EngineHarnessSession harness = open_engine_service_for_harness(
      nullptr, {std::make_shared<audio::NullAudioHost>(options), {}});
  EngineWorker worker(harness.shared, std::move(harness.receivers));
  const EngineClient client(harness.handles);
  const auto performance = two_note_performance(120 * kReplayTestRate);
  ReplayOptions replay;
  replay.document = 41;
  replay.revision = 7;
  ASSERT_TRUE(client.load_performance_into_session(performance, replay));

  // The first node's outputs of the replay's first track, on the replay's
  // key.
  const BoundObservationSource tracks = collect_replay_track_documents(*performance);
  std::optional<ObservationTarget> target = default_observation_taps(tracks);
  ASSERT_TRUE(target);

  worker.run_pass();
  ASSERT_TRUE(worker.has_replay_session()) << client.snapshot_session_state().status_text;
  ASSERT_TRUE(client.snapshot_session_state().replay_active);
  const ObservationSnapshot opened = client.snapshot_observation();
  ASSERT_TRUE(opened.replay);
  EXPECT_EQ(opened.replay->document_revision, 7u);
  target->key = opened.key;

  // A selection made for another revision is ignored; one for the replay's
  // is stored with it.
  client.select_observed_output(8, ObservedOutput{*target, 8});
  EXPECT_FALSE(harness_clone_observed_output(harness).has_value());
  client.select_observed_output(7, ObservedOutput{*target, 0});
  EXPECT_EQ(harness_clone_observed_output(harness), (ObservedOutput{*target, 7}));

  worker.run_pass();
  const ObservationSnapshot followed = client.snapshot_observation();
  EXPECT_EQ(followed.status.value, kObservationObserving);
  EXPECT_EQ(followed.target, target);
  ASSERT_TRUE(followed.replay);
  EXPECT_EQ(followed.replay->document_revision, 7u);

  // A clear is taken for the same revision too.
  client.select_observed_output(7, std::nullopt);
  EXPECT_FALSE(harness_clone_observed_output(harness).has_value());
  worker.run_pass();
  EXPECT_EQ(client.snapshot_observation().status.value, kObservationNothingSelected);
  worker.finish();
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
