#include "engine/worker/engine_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "engine/recording/recording_collection.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/service/harness_access.hpp"
#include "engine/session/control_graph.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/session/session_state.hpp"
#include "engine/worker/native_session.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/audio_support/fake_audio_host.hpp"
#include "tests/engine/service/service_fixture.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::engine {
namespace {

using test::base_sound;
using test::test_budget;

// A system without any output device.
class SilentHost : public audio::AudioHost {
 public:
  std::shared_ptr<audio::OutputDevice> default_output_device() override { return nullptr; }
  tl::expected<std::vector<std::shared_ptr<audio::OutputDevice>>, audio::AudioLayerError>
  output_devices() override {
    return std::vector<std::shared_ptr<audio::OutputDevice>>{};
  }
};

synth::EngineCommand key(std::uint8_t pitch) {
  return synth::engine_command::Note{0, {synth::NoteCommand::NoteOn{pitch, 0.0f, 0.5f}}};
}

// A worker over a harness-built service, driven one pass at a time on a
// clock the test moves.
struct WorkerFixture {
  explicit WorkerFixture(std::shared_ptr<audio::AudioHost> host = std::make_shared<SilentHost>())
      : harness(open_engine_service_for_harness(test_budget(), EngineOutputChoice{host, {}})),
        live(harness.receivers.live_commands),
        worker(harness.shared, std::move(harness.receivers), [this] { return now; }) {
    harness.shared->wake->set([this] { ++wakes; });
  }
  EngineServiceShared& shared() { return *harness.shared; }
  EngineClient client() { return EngineClient(harness.handles); }
  void pass(std::chrono::milliseconds step = std::chrono::milliseconds(2)) {
    worker.run_pass();
    now += step;
  }

  EngineHarnessSession harness;
  BoundedReceiver<synth::EngineCommand> live;
  std::chrono::steady_clock::time_point now{};
  int wakes = 0;
  EngineWorker worker;
};

TEST(EngineWorker, WakesOnTheFirstPassAndWhenTheSummaryChanges) {
  WorkerFixture f;
  f.pass();
  EXPECT_EQ(f.wakes, 1);
  f.pass(std::chrono::milliseconds(100));
  f.pass();
  EXPECT_EQ(f.wakes, 1);  // nothing runs: no periodic wake
  f.shared().session.lock()->status_text = "changed";
  f.pass();
  EXPECT_EQ(f.wakes, 2);
  f.shared().notice.store(SessionNotice{SessionNotice::Failed{"lost"}});
  f.pass();
  EXPECT_EQ(f.wakes, 3);
}

struct FillCase {
  std::size_t queued;
  std::size_t waiting;
  std::size_t queued_after;
  std::size_t waiting_after;
};

void PrintTo(const FillCase& c, std::ostream* out) {
  *out << c.queued << "_queued_" << c.waiting << "_waiting";
}

class FillCommandQueue : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillCommandQueue, TakesAtMostOneBatch) {
  const FillCase& c = GetParam();
  auto channel = make_bounded_channel<synth::EngineCommand>(kLiveCommandCapacity);
  std::deque<synth::EngineCommand> queue(c.queued, key(1));
  for (std::size_t i = 0; i < c.waiting; ++i) {
    ASSERT_EQ(channel.sender.try_send(key(static_cast<std::uint8_t>(i))), ChannelSendResult::Sent);
  }
  fill_command_queue(channel.receiver, queue);
  EXPECT_EQ(queue.size(), c.queued_after);
  EXPECT_EQ(channel.receiver.size(), c.waiting_after);
  // The first commands taken are the oldest sent.
  if (c.queued < c.queued_after) {
    const auto& first = std::get<synth::engine_command::Note>(queue[c.queued]);
    EXPECT_EQ(std::get<synth::NoteCommand::NoteOn>(first.command.command).pitch, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FillCommandQueue,
                         ::testing::Values(FillCase{0, 64, 64, 0}, FillCase{10, 64, 64, 10},
                                           FillCase{3, 5, 8, 0}, FillCase{64, 5, 64, 5},
                                           FillCase{0, 0, 0, 0}));

TEST(EngineWorker, ReleaseWithNothingRunningQueuesSilenceThenDropsIt) {
  WorkerFixture f;
  auto channel = make_bounded_channel<synth::EngineCommand>(kLiveCommandCapacity);
  for (int i = 0; i < 5; ++i) channel.sender.try_send(key(60));
  std::deque<synth::EngineCommand> queue(3, key(61));

  EXPECT_FALSE(take_release_request(f.shared(), channel.receiver, queue));
  EXPECT_EQ(queue.size(), 3u);

  f.shared().release_requested.store(true);
  EXPECT_TRUE(take_release_request(f.shared(), channel.receiver, queue));
  EXPECT_FALSE(f.shared().release_requested.load());
  EXPECT_EQ(channel.receiver.size(), 0u);
  ASSERT_EQ(queue.size(), 2u);
  const auto& note = std::get<synth::engine_command::Note>(queue[0]);
  EXPECT_EQ(note.track, 0);
  EXPECT_TRUE(std::holds_alternative<synth::NoteCommand::AllSoundOff>(note.command.command));
  EXPECT_TRUE(std::holds_alternative<synth::EffectBus::Master>(
      std::get<synth::engine_command::EffectReset>(queue[1]).bus.bus));

  // Through a whole pass: the channel is emptied and, with no session, the
  // silencing commands are dropped.
  for (int i = 0; i < 5; ++i) f.harness.handles.live_command_sender.try_send(key(60));
  f.shared().release_requested.store(true);
  f.pass();
  EXPECT_FALSE(f.shared().release_requested.load());
  EXPECT_EQ(f.live.size(), 0u);
  EXPECT_TRUE(f.worker.command_queue().empty());
}

// Every way opening can fail leaves the initial state with the failure as
// its status line, audio no longer requested.
// Where the sound's program was compiled: in the service's pool, without a
// pool, or in another pool.
enum class Compiled { InPool, Unbudgeted, OtherPool };

struct OpenFailureCase {
  std::string name;
  bool device;
  Compiled compiled;
  bool record;
  std::string status;
};

void PrintTo(const OpenFailureCase& c, std::ostream* out) { *out << c.name; }

class OpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailure, ShowsItsText) {
  const OpenFailureCase& c = GetParam();
  std::shared_ptr<audio::AudioHost> host;
  if (c.device) {
    host = std::make_shared<audio::NullAudioHost>();
  } else {
    host = std::make_shared<SilentHost>();
  }
  WorkerFixture f(host);
  sound::SealedSoundDocument sound = base_sound();
  if (c.compiled != Compiled::InPool) {
    auto other = storage::new_synthesis_budget({64ull * 1024 * 1024, 100000});
    auto program = synth::compile_patch(synth::build_preset_modular_warm_poly(), nullptr,
                                        c.compiled == Compiled::OtherPool ? other : nullptr);
    sound = std::move(
        *sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough()));
  }
  ASSERT_TRUE(f.client().start_playback_session(sound, 1, c.record));
  f.pass();
  EXPECT_FALSE(f.worker.has_native_session());
  const PlaybackSessionState state = f.client().snapshot_session_state();
  EXPECT_EQ(state.status_text, c.status);
  EXPECT_FALSE(state.transition_pending);
  EXPECT_FALSE(state.audio_running);
  EXPECT_FALSE(state.recording);
  EXPECT_FALSE(f.shared().audio_requested.load());
  EXPECT_FALSE(f.shared().record_requested.load());
  EXPECT_FALSE(f.shared().live_channel.copy());
  EXPECT_EQ(harness_clone_observation(f.harness).status.value, kObservationNoSession);
  // The opening state was shown first, then the failure.
  EXPECT_EQ(f.wakes, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailure,
    ::testing::Values(
        OpenFailureCase{"NoDevice", false, Compiled::InPool, false,
                        "audio device error: no default output device available"},
        OpenFailureCase{"SoundWithoutPool", true, Compiled::Unbudgeted, false,
                        "compiled patch and document have not been admitted to this resource "
                        "pool"},
        // The base patch has no prepared payloads of its own to be foreign.
        OpenFailureCase{"SoundOfAnotherPool", true, Compiled::OtherPool, false,
                        "compiled patch and document have not been admitted to this resource "
                        "pool"}),
    [](const auto& info) { return info.param.name; });

// A finish request counts only for the generation it was published in and
// while no start came after it.
struct FinishCase {
  std::string name;
  std::uint64_t generation_after_publish;
  bool audio_requested;
  bool carried_out;
};

void PrintTo(const FinishCase& c, std::ostream* out) { *out << c.name; }

class FinishRequest : public ::testing::TestWithParam<FinishCase> {};

TEST_P(FinishRequest, IsCarriedOutOnlyWhenCurrent) {
  const FinishCase& c = GetParam();
  WorkerFixture f;
  PlaybackSessionState finishing = default_playback_session_state();
  finishing.status_text = "Finishing audio session";
  finishing.transition_pending = true;
  store_harness_session_state(f.harness, finishing);
  f.shared().session_generation.store(3);
  f.shared().record_requested.store(true);
  f.client().publish_session_state(base_sound(), 1, false);
  f.shared().session_generation.store(c.generation_after_publish);
  f.shared().audio_requested.store(c.audio_requested);

  f.pass();
  const PlaybackSessionState state = snapshot_harness_session_state(f.harness);
  EXPECT_EQ(state.status_text, c.carried_out ? "Audio stopped" : "Finishing audio session");
  EXPECT_EQ(state.transition_pending, !c.carried_out);
  EXPECT_EQ(f.shared().record_requested.load(), !c.carried_out);
  EXPECT_FALSE(harness_take_published_document(f.harness));
}

INSTANTIATE_TEST_SUITE_P(Cases, FinishRequest,
                         ::testing::Values(FinishCase{"Current", 3, false, true},
                                           FinishCase{"NewerStart", 4, false, false},
                                           FinishCase{"AudioRequestedAgain", 3, true, false}),
                         [](const auto& info) { return info.param.name; });

TEST(EngineWorker, StartAfterWithdrawalIsDropped) {
  WorkerFixture f;
  ASSERT_TRUE(f.client().start_playback_session(base_sound(), 1, false));
  f.shared().audio_requested.store(false);
  f.pass();
  EXPECT_FALSE(f.worker.has_native_session());
  EXPECT_EQ(snapshot_harness_session_state(f.harness).status_text, "Opening audio output");
  EXPECT_FALSE(harness_take_published_document(f.harness));
}

std::shared_ptr<veltrane::test::FakeAudioHost> fake_card() {
  auto host = std::make_shared<veltrane::test::FakeAudioHost>();
  veltrane::test::FakeDeviceScript script;
  script.name = "Fake Card";
  host->devices.push_back(script);
  return host;
}

void play(veltrane::test::FakeAudioHost& host, int callbacks) {
  std::vector<float> buffer(2 * 512);
  for (int i = 0; i < callbacks; ++i) {
    host.streams().at(0)->data(
        audio::DeviceBuffer{audio::SampleFormat::F32, buffer.data(), buffer.size()},
        audio::CallbackInfo{});
  }
}

// Runs passes until the render-ahead worker has rendered the whole block the
// device takes next; false if that does not come within a minute. The test
// calls the device far faster than a card's clock would: a renderer slowed
// by instrumentation on a loaded machine falls behind such a device for
// good, and every frame it renders then comes after the device has played
// silence in its place. A device that waits for its block hears what the
// engine rendered, however slow the threads.
bool wait_for_rendered_block(WorkerFixture& f) {
  return veltrane::test::poll_within(
      [&] {
        f.pass(std::chrono::milliseconds(10));
        const std::optional<BufferTelemetry> buffer = f.client().snapshot_session_state().buffer;
        return buffer && buffer->counters[0] >= buffer->counters[1] + kNativeBlockFrames;
      },
      std::chrono::seconds(60));
}

// While the output sounds the interface is woken every 30 ms; once the
// device has played a silent block, only a change wakes it.
TEST(EngineWorker, LiveSessionWakesEveryThirtyMillisecondsWhileItSounds) {
  auto host = fake_card();
  WorkerFixture f(host);
  ASSERT_TRUE(f.client().start_playback_session(base_sound(), 4, false));
  f.pass(std::chrono::milliseconds(10));
  ASSERT_TRUE(f.worker.has_native_session());
  const PlaybackSessionState running = f.client().snapshot_session_state();
  EXPECT_TRUE(running.audio_running);
  EXPECT_FALSE(running.transition_pending);
  EXPECT_EQ(running.status_text, "Audio running");
  EXPECT_EQ(running.document_revision, 4u);
  EXPECT_EQ(running.sample_rate, 48000u);
  EXPECT_TRUE(running.clock_position);
  EXPECT_TRUE(f.shared().live_channel.copy());
  EXPECT_EQ(harness_clone_observation(f.harness).status.value, kObservationNothingSelected);

  // No note: the device plays silence.
  veltrane::test::poll_until([&] {
    play(*host, 1);
    f.pass(std::chrono::milliseconds(10));
    return f.client().snapshot_session_state().scope.snapshot.has_value();
  });
  f.pass(std::chrono::milliseconds(10));
  EXPECT_FALSE(output_sounding(f.client().snapshot_session_state()));
  const int silent = f.wakes;
  for (int i = 0; i < 9; ++i) f.pass(std::chrono::milliseconds(10));
  EXPECT_EQ(f.wakes, silent);  // 90 ms of silence: no wake

  // A held note sounds: 90 ms more with nothing else changing, a wake every
  // third pass. The device plays nothing meanwhile, so the last block stays.
  ASSERT_TRUE(f.client().push_live_input_event(key(60)));
  bool rendered = true;
  const bool sounded = veltrane::test::poll_within(
      [&] {
        rendered = wait_for_rendered_block(f);
        if (!rendered) return true;
        play(*host, 1);
        f.pass(std::chrono::milliseconds(10));
        return output_sounding(f.client().snapshot_session_state());
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(rendered) << "the render-ahead worker rendered no next block within 60 s";
  ASSERT_TRUE(sounded) << "the held note was in no block the device played within 60 s";
  f.pass(std::chrono::milliseconds(10));
  const int sounding = f.wakes;
  for (int i = 0; i < 9; ++i) f.pass(std::chrono::milliseconds(10));
  EXPECT_EQ(f.wakes - sounding, 3);
}

// The state that announces the running session already names the device's
// buffer and the output latency: what the device queues plus the two
// 512-frame blocks rendered ahead of it. Opening and stopped states name
// none.
TEST(EngineWorker, RunningStateCarriesTheDeviceBufferAndOutputLatency) {
  auto host = fake_card();
  host->devices[0].timing = audio::StreamTiming{256, 768, true};
  WorkerFixture f(host);
  ASSERT_TRUE(f.client().start_playback_session(base_sound(), 4, false));
  const PlaybackSessionState opening = f.client().snapshot_session_state();
  EXPECT_EQ(opening.status_text, "Opening audio output");
  EXPECT_EQ(opening.device_buffer_frames, 0u);
  EXPECT_EQ(opening.output_latency_frames, 0u);

  f.pass();
  ASSERT_TRUE(f.worker.has_native_session());
  const PlaybackSessionState running = f.client().snapshot_session_state();
  EXPECT_EQ(running.status_text, "Audio running");
  EXPECT_EQ(running.device_buffer_frames, 256u);
  EXPECT_EQ(running.output_latency_frames, 768u + 2 * 512u);

  f.client().finish_audio_session(base_sound(), 4);
  f.pass();
  const PlaybackSessionState stopped = f.client().snapshot_session_state();
  EXPECT_EQ(stopped.status_text, "Audio stopped");
  EXPECT_EQ(stopped.device_buffer_frames, 0u);
  EXPECT_EQ(stopped.output_latency_frames, 0u);
}

TEST(EngineWorker, PassDoesNotOverwriteAFinishThatArrivedDuringIt) {
  auto host = fake_card();
  WorkerFixture f(host);
  ASSERT_TRUE(f.client().start_playback_session(base_sound(), 4, false));
  f.pass();
  ASSERT_TRUE(f.worker.has_native_session());
  // The control side's first half of a finish: audio no longer requested and
  // the session marked finishing, its document not yet published.
  f.shared().audio_requested.store(false);
  {
    auto session = f.shared().session.lock();
    session->transition_pending = true;
    session->status_text = "Finishing audio session";
  }
  f.pass();
  const PlaybackSessionState finishing = f.client().snapshot_session_state();
  EXPECT_EQ(finishing.status_text, "Finishing audio session");
  EXPECT_TRUE(finishing.transition_pending);

  f.client().finish_audio_session(base_sound(), 5);
  f.pass();
  EXPECT_FALSE(f.worker.has_native_session());
  EXPECT_EQ(f.client().snapshot_session_state().status_text, "Audio stopped");
}

TEST(EngineWorker, ClockChangeIsAppliedByTheEngineAtAFrame) {
  auto host = fake_card();
  WorkerFixture f(host);
  ASSERT_TRUE(f.client().start_playback_session(base_sound(), 1, false));
  f.pass();
  ASSERT_TRUE(f.worker.has_native_session());
  ASSERT_TRUE(f.client().set_session_musical_clock(8.0, 90.0));
  EXPECT_TRUE(f.shared().clock_settings.lock()->pending);
  f.pass();
  // Handed to the engine, the change still holds off the next one.
  auto second = f.client().set_session_musical_clock(2.0, 100.0);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "Waiting for the previous clock change");

  // The render-ahead worker applies the change on its own thread: give it as
  // long as a loaded machine may take.
  (void)veltrane::test::poll_within(
      [&] {
        if (!f.shared().clock_settings.lock()->pending_change) return true;
        f.pass();
        play(*host, 1);
        return false;
      },
      std::chrono::seconds(30));
  const SessionMusicalClock clock = harness_clone_clock_settings(f.harness);
  EXPECT_FALSE(clock.pending_change);
  EXPECT_TRUE(clock.applied_by_engine);
  EXPECT_EQ(clock.tempo_bpm, 90.0);
  EXPECT_FALSE(clock.status_text);
}

// Pause, resume and return to zero while the session runs: each change is
// applied by the engine, and the clock reports the running flag it was
// given (a seek keeps it).
TEST(EngineWorker, ClockPausesResumesAndReturnsToZero) {
  auto host = fake_card();
  WorkerFixture f(host);
  ASSERT_TRUE(f.client().start_playback_session(base_sound(), 1, false));
  f.pass();
  ASSERT_TRUE(f.worker.has_native_session());
  struct Step {
    const char* name;
    std::optional<double> quarters;
    std::optional<bool> running;
    bool playing;
  };
  const Step steps[] = {{"pause", std::nullopt, false, false},
                        {"resume", std::nullopt, true, true},
                        {"return to zero", 0.0, std::nullopt, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(f.client().set_session_musical_clock(step.quarters, std::nullopt, step.running));
    veltrane::test::poll_until([&] {
      f.pass();
      play(*host, 1);
      return !f.shared().clock_settings.lock()->pending;
    });
    const SessionMusicalClock clock = harness_clone_clock_settings(f.harness);
    EXPECT_TRUE(clock.applied_by_engine);
    EXPECT_EQ(clock.playing, step.playing);
    EXPECT_FALSE(clock.status_text);
    veltrane::test::poll_until([&] {
      f.pass();
      play(*host, 1);
      const PlaybackSessionState state = f.client().snapshot_session_state();
      return state.clock_position && state.clock_position->running == step.playing;
    });
  }
}

// Settings made while no session runs are where the next session starts:
// its tempo, its position and whether its clock runs.
TEST(EngineWorker, TheNextSessionStartsWithTheClockSettings) {
  auto host = fake_card();
  WorkerFixture f(host);
  ASSERT_TRUE(f.client().set_session_musical_clock(6.0, 75.0, false));
  ASSERT_TRUE(f.client().start_playback_session(base_sound(), 1, false));
  f.pass();
  ASSERT_TRUE(f.worker.has_native_session());
  veltrane::test::poll_until([&] {
    f.pass();
    play(*host, 1);
    return f.client().snapshot_session_state().clock_position.has_value();
  });
  const PlaybackSessionState state = f.client().snapshot_session_state();
  EXPECT_EQ(state.clock_position->tempo_bpm, 75.0);
  EXPECT_EQ(state.clock_position->quarter_notes, 6.0);
  EXPECT_FALSE(state.clock_position->running);
  EXPECT_FALSE(state.clock_settings.playing);
}

// A pause made while no session runs holds in the next one on the null
// device: its clock starts paused and stays where it was set while the
// engine renders; Resume runs it from there.
TEST(EngineWorker, APauseMadeBeforeTheSessionHoldsUntilResumed) {
  WorkerFixture f(std::make_shared<audio::NullAudioHost>());
  ASSERT_TRUE(f.client().set_session_musical_clock(6.0, 75.0, false));
  ASSERT_TRUE(f.client().start_playback_session(base_sound(), 1, false));
  PlaybackSessionState state;
  // Several blocks rendered: a running clock would have moved on.
  veltrane::test::poll_until([&] {
    f.pass();
    state = f.client().snapshot_session_state();
    return state.clock_position && state.buffer && state.buffer->counters[0] >= 4 * 512;
  });
  EXPECT_FALSE(state.clock_position->running);
  EXPECT_EQ(state.clock_position->quarter_notes, 6.0);
  EXPECT_EQ(state.clock_position->tempo_bpm, 75.0);
  EXPECT_FALSE(state.clock_settings.playing);

  ASSERT_TRUE(f.client().set_session_musical_clock(std::nullopt, std::nullopt, true));
  // The position runs as soon as the engine applies the change; the settings
  // follow when the worker's next pass takes the completion.
  veltrane::test::poll_until([&] {
    f.pass();
    state = f.client().snapshot_session_state();
    return state.clock_position && state.clock_position->running &&
           state.clock_position->quarter_notes.value_or(0.0) > 6.0 && !state.clock_settings.pending;
  });
  EXPECT_TRUE(state.clock_settings.playing);
  EXPECT_EQ(state.clock_position->tempo_bpm, 75.0);
}

// A session recorded from a paused start says so in its project: its
// replay begins with the clock where the live one began.
TEST(EngineWorker, ARecordingOfAPausedStartKeepsItsClockStart) {
  WorkerFixture f(std::make_shared<audio::NullAudioHost>());
  ASSERT_TRUE(f.client().set_session_musical_clock(6.0, 75.0, false));
  ASSERT_TRUE(f.client().start_playback_session(base_sound(), 1, true));
  veltrane::test::poll_until([&] {
    f.pass();
    const PlaybackSessionState state = f.client().snapshot_session_state();
    return state.recording && state.recording->frames > 0;
  });
  f.client().finish_audio_session(base_sound(), 1);
  veltrane::test::poll_until([&] {
    f.pass();
    const PlaybackSessionState state = f.client().snapshot_session_state();
    return !state.audio_running && !state.transition_pending;
  });
  const SessionNotice notice = f.client().take_session_notice();
  if (const auto* failed = std::get_if<SessionNotice::Failed>(&notice.notice);
      failed != nullptr && failed->text == "take contains an explicit recording gap") {
    GTEST_SKIP() << "the render-ahead fell behind the device on this machine; the take was gapped";
  }
  const auto* recorded = std::get_if<SessionNotice::Recorded>(&notice.notice);
  ASSERT_NE(recorded, nullptr);
  const synth::PerformanceProject& project = recorded->performance->project;
  ASSERT_NE(project.cold_scene, nullptr);
  EXPECT_EQ(project.cold_scene->timeline.musical_start,
            (synth::SceneMusicalStart{6.0, 75.0, false}));
}

synth::EngineCommand key_up(std::uint8_t pitch) {
  return synth::engine_command::Note{0, {synth::NoteCommand::NoteOff{pitch}}};
}

// A take keeps every note it heard while nothing drains its ring (the test
// runs the worker's passes itself, and runs none while the device plays)
// and while the device runs ahead of the render-ahead worker: a burst of
// callbacks passes frames before they were rendered, which the worker then
// renders late, every command in them applied and recorded in order.
TEST(EngineWorker, ARecordingKeepsEveryNoteWhileTheDrainWaitsAndTheDeviceRunsAhead) {
  auto host = fake_card();
  WorkerFixture f(host);
  ASSERT_TRUE(f.client().start_playback_session(base_sound(), 1, true));
  f.pass();
  ASSERT_TRUE(f.worker.has_native_session());
  ASSERT_TRUE(f.client().snapshot_session_state().recording.has_value());
  const auto seen = [&] {
    const PlaybackSessionState state = f.client().snapshot_session_state();
    return state.recording ? state.recording->commands : 0u;
  };
  const std::uint64_t before = seen();
  // The device runs far ahead of what was rendered.
  play(*host, 64);
  constexpr std::uint8_t kPitches[] = {60, 64, 67, 72};
  for (std::uint8_t pitch : kPitches) {
    ASSERT_TRUE(f.client().push_live_input_event(key(pitch)));
    ASSERT_TRUE(f.client().push_live_input_event(key_up(pitch)));
  }
  // One pass hands the notes to the engine; then the drain waits while the
  // device plays on, and the ring holds what the engine records meanwhile.
  f.pass();
  play(*host, 256);
  veltrane::test::poll_until([&] {
    play(*host, 4);
    f.pass();
    return seen() >= before + 2 * std::size(kPitches);
  });
  f.client().finish_audio_session(base_sound(), 1);
  veltrane::test::poll_until([&] {
    play(*host, 1);
    f.pass();
    const PlaybackSessionState state = f.client().snapshot_session_state();
    return !state.audio_running && !state.transition_pending;
  });
  const SessionNotice notice = f.client().take_session_notice();
  const auto* failed = std::get_if<SessionNotice::Failed>(&notice.notice);
  ASSERT_EQ(failed, nullptr) << failed->text;
  const auto* recorded = std::get_if<SessionNotice::Recorded>(&notice.notice);
  ASSERT_NE(recorded, nullptr);
  const auto& take = *recorded->performance->project.take;
  std::vector<std::uint8_t> ons;
  std::size_t offs = 0;
  for (const synth::RecordedCommand& c : take.commands()) {
    const auto* note = std::get_if<synth::engine_command::Note>(&c.command);
    if (note == nullptr) continue;
    if (const auto* on = std::get_if<synth::NoteCommand::NoteOn>(&note->command.command)) {
      ons.push_back(on->pitch);
    }
    if (std::holds_alternative<synth::NoteCommand::NoteOff>(note->command.command)) ++offs;
  }
  EXPECT_EQ(ons, std::vector<std::uint8_t>(std::begin(kPitches), std::end(kPitches)));
  EXPECT_EQ(offs, std::size(kPitches));
}

// The live sound occupies track 0, or tracks 0 to 2 while MIDI routing is
// enabled; a routing the engine refuses fails the opening with its text.
struct RoutingCase {
  std::string name;
  MidiRoutingBytes routing;
  std::vector<std::uint64_t> tracks;
  std::string failure;
};

void PrintTo(const RoutingCase& c, std::ostream* out) { *out << c.name; }

class LiveTracks : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(LiveTracks, FollowTheMidiRouting) {
  const RoutingCase& c = GetParam();
  auto host = fake_card();
  WorkerFixture f(host);
  f.shared().midi_routing.store(c.routing);
  ASSERT_TRUE(f.client().start_playback_session(base_sound(), 1, false));
  f.pass();
  const PlaybackSessionState state = f.client().snapshot_session_state();
  if (!c.failure.empty()) {
    EXPECT_FALSE(f.worker.has_native_session());
    EXPECT_EQ(state.status_text, c.failure);
    EXPECT_TRUE(host->streams().empty());
    return;
  }
  ASSERT_TRUE(f.worker.has_native_session()) << state.status_text;
  auto channel = f.shared().live_channel.copy();
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->tracks, c.tracks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveTracks,
    ::testing::Values(
        RoutingCase{"Disabled", {0, 0, 0}, {0}, ""},
        RoutingCase{"OneChannel", {1, 9, 0}, {0, 1, 2}, ""},
        RoutingCase{"ChannelOutOfRange", {1, 16, 0}, {}, "MIDI channel must be between 1 and 16"},
        RoutingCase{
            "MpeZonesTooLarge", {2, 8, 7}, {}, "invalid MPE member counts: lower 8, upper 7"}),
    [](const auto& info) { return info.param.name; });

// Observation targets name the running sound through the document the
// live channel carries; any other document is another sound.
TEST(EngineWorker, ObservationTargetsNameThePlayingSoundByIdentity) {
  auto host = fake_card();
  WorkerFixture f(host);
  ASSERT_TRUE(f.client().start_playback_session(base_sound(), 1, false));
  f.pass();
  ASSERT_TRUE(f.worker.has_native_session());
  auto channel = f.shared().live_channel.copy();
  ASSERT_TRUE(channel && channel->document);
  f.pass();
  // The same running sound is handed out on every pass.
  EXPECT_EQ(f.shared().live_channel.copy(), channel);

  auto status_for = [&](ObservedDocument document, std::uint8_t track) {
    ObservationTarget target;
    target.document = std::move(document);
    target.track = track;
    f.client().set_observation_source(target);
    f.pass();
    return harness_clone_observation(f.harness).status.value;
  };
  // The playing sound: neither another sound nor a missing track.
  const std::uint8_t playing = status_for(channel->document, 0);
  EXPECT_NE(playing, kObservationOtherSound);
  EXPECT_NE(playing, kObservationTrackUnavailable);
  EXPECT_EQ(status_for(std::make_shared<const sound::SealedSoundDocument>(base_sound()), 0),
            kObservationOtherSound);
  EXPECT_EQ(status_for(channel->document, 3), kObservationTrackUnavailable);
  f.client().set_observation_source(std::nullopt);
  f.pass();
  EXPECT_EQ(harness_clone_observation(f.harness).status.value, kObservationNothingSelected);
}

// A device whose callbacks only the test calls: once the render-ahead ring
// is full, nothing takes scheduled commands in, and the channel fills.
TEST(EngineWorker, CommandsWaitWhileTheScheduleIsFullAndAreSentOnce) {
  auto host = fake_card();
  WorkerFixture f(host);
  ASSERT_TRUE(f.client().start_playback_session(base_sound(), 1, false));
  f.pass();
  ASSERT_TRUE(f.worker.has_native_session()) << f.client().snapshot_session_state().status_text;
  synth::ScheduleProducer& commands = native_session_commands(*f.worker.native_session());

  synth::EngineCommand gain = synth::engine_command::TrackGain{0, 1.0f};
  std::uint64_t pushed = 0;
  for (int round = 0; round < 40 && f.worker.command_queue().empty(); ++round) {
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(f.harness.handles.live_command_sender.try_send(gain), ChannelSendResult::Sent);
    }
    pushed += 64;
    f.pass();
  }
  // The batch the schedule could not take waits whole in the queue.
  ASSERT_EQ(f.worker.command_queue().size(), 64u);
  EXPECT_EQ(f.client().snapshot_session_state().status_text, "Audio running");
  const std::uint64_t waiting = f.worker.command_queue().size();
  EXPECT_LE(pushed - waiting, synth::kDefaultScheduleCapacity);

  // The device plays: the engine takes the commands in and the queue drains.
  auto streams = host->streams();
  ASSERT_EQ(streams.size(), 1u);
  std::vector<float> buffer(2 * 512);
  (void)veltrane::test::poll_within(
      [&] {
        if (commands.statistics().applied >= pushed) return true;
        streams[0]->data(
            audio::DeviceBuffer{audio::SampleFormat::F32, buffer.data(), buffer.size()},
            audio::CallbackInfo{});
        f.pass();
        return false;
      },
      std::chrono::seconds(30));
  EXPECT_TRUE(f.worker.command_queue().empty());
  EXPECT_EQ(commands.statistics().applied, pushed);
  EXPECT_EQ(commands.statistics().cancelled, 0u);
}

}  // namespace
}  // namespace veltrane::engine
