#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/service/engine_client.hpp"
#include "engine/service/engine_refusal.hpp"
#include "engine/service/harness_access.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/midi_records.hpp"
#include "engine/session/musical_time.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/session/session_state.hpp"
#include "engine/worker/service_start.hpp"
#include "tests/engine/service/service_fixture.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/poll_until.hpp"
#include "tests/support/scheduling_watch.hpp"

namespace veltrane::engine {
namespace {

SavedControlCommand saved_control_reserve() {
  auto slot = make_reply_slot<ReserveReply>();
  return SavedControlCommand{SavedControlCommand::Reserve{{}, std::move(slot.first)}};
}

using test::base_sound;
using test::null_output;
using test::test_budget;

synth::EngineCommand key(std::uint8_t pitch) {
  return synth::engine_command::Note{0, {synth::NoteCommand::NoteOn{pitch, 0.0f, 0.5f}}};
}

TEST(EngineService, FreshServiceIsIdle) {
  EngineHarnessSession harness = open_engine_service_for_harness(test_budget(), null_output());
  EngineServiceShared& shared = *harness.shared;
  const EngineClient client(harness.handles);
  const PlaybackSessionState state = client.snapshot_session_state();
  EXPECT_EQ(state.status_text, "Audio stopped");
  EXPECT_EQ(state.sample_rate, 48000u);
  EXPECT_EQ(state.clock_settings.tempo_bpm, 120.0);
  EXPECT_FALSE(state.clock_position);
  EXPECT_FALSE(state.recording);
  EXPECT_FALSE(state.buffer);
  EXPECT_FALSE(state.audio_running || state.transition_pending || state.replay_active);
  EXPECT_TRUE(client.take_session_notice().empty());
  EXPECT_FALSE(client.session_is_busy());
  EXPECT_EQ(harness_clone_observation(harness).status.value, kObservationNoSession);
  EXPECT_TRUE(shared.running.load());
  EXPECT_FALSE(shared.audio_requested.load());
  EXPECT_FALSE(shared.record_requested.load());
  EXPECT_FALSE(shared.release_requested.load());
  EXPECT_EQ(shared.request_identity.load(), 1u);
  EXPECT_EQ(shared.session_generation.load(), 0u);
  EXPECT_FALSE(harness.handles.worker);
  EXPECT_FALSE(shared.wake->is_set());
}

// Each channel takes exactly its capacity; the next send is refused while
// nothing drains it (the harness has no worker).
TEST(EngineService, ChannelsRefuseBeyondTheirCapacity) {
  EngineHarnessSession harness = open_engine_service_for_harness(test_budget(), null_output());
  const EngineClient client(harness.handles);
  ASSERT_TRUE(client.start_playback_session(base_sound(), 1, false));

  for (int i = 0; i < 64; ++i) {
    ASSERT_TRUE(client.push_live_input_event(key(static_cast<std::uint8_t>(i))));
  }
  EXPECT_FALSE(harness.shared->release_requested.load());
  EXPECT_FALSE(client.push_live_input_event(key(64)));
  EXPECT_TRUE(harness.shared->release_requested.load());
  EXPECT_EQ(harness.receivers.live_commands.size(), 64u);

  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(client.send_midi_request(MidiPortRequest{MidiPortRequest::Refresh{}}));
  }
  EXPECT_FALSE(client.send_midi_request(MidiPortRequest{MidiPortRequest::Refresh{}}));
  EXPECT_EQ(harness.receivers.midi_requests.size(), 8u);

  EXPECT_EQ(harness.handles.saved_control_sender.try_send(saved_control_reserve()),
            ChannelSendResult::Sent);
  EXPECT_EQ(harness.handles.saved_control_sender.try_send(saved_control_reserve()),
            ChannelSendResult::Full);
  // Draining makes room again.
  EXPECT_TRUE(harness.receivers.saved_controls.try_receive());
  EXPECT_EQ(harness.handles.saved_control_sender.try_send(saved_control_reserve()),
            ChannelSendResult::Sent);
}

TEST(BoundedChannel, ReportsFullAndClosed) {
  auto channel = make_bounded_channel<int>(2);
  BoundedSender<int> second_sender = channel.sender;
  EXPECT_EQ(channel.sender.try_send(1), ChannelSendResult::Sent);
  EXPECT_EQ(second_sender.try_send(2), ChannelSendResult::Sent);
  int kept = 3;
  EXPECT_EQ(channel.sender.try_send(kept), ChannelSendResult::Full);
  EXPECT_EQ(kept, 3);
  BoundedReceiver<int> copy = channel.receiver;
  EXPECT_EQ(copy.try_receive(), 1);
  channel.receiver = BoundedReceiver<int>();
  // A copy of the receiving end keeps the channel open.
  EXPECT_EQ(channel.sender.try_send(4), ChannelSendResult::Sent);
  EXPECT_EQ(copy.try_receive(), 2);
  EXPECT_EQ(copy.try_receive(), 4);
  EXPECT_EQ(copy.try_receive(), std::nullopt);
  copy = BoundedReceiver<int>();
  EXPECT_EQ(channel.sender.try_send(5), ChannelSendResult::Closed);
}

// A release asked for by the interface waits in the flag for the worker's
// next pass; the wake cell the client hands out is the service's own.
TEST(EngineService, ClientReleaseAndWakeCellReachTheSharedRecord) {
  EngineHarnessSession harness = open_engine_service_for_harness(test_budget(), null_output());
  const EngineClient client(harness.handles);
  client.request_release();
  EXPECT_TRUE(harness.shared->release_requested.load());
  const std::shared_ptr<EngineWakeCallback> cell = client.wake_callback();
  EXPECT_EQ(cell, harness.shared->wake);
  int wakes = 0;
  ASSERT_TRUE(client.set_wake_callback([&] { ++wakes; }));
  invoke_engine_wake_callback(*cell);
  EXPECT_EQ(wakes, 1);
}

TEST(EngineService, WakeCellIsSetOnceAndSwallowsFailures) {
  EngineWakeCallback cell;
  invoke_engine_wake_callback(cell);  // before install: nothing to call

  int calls = 0;
  EXPECT_TRUE(cell.set([&] {
    ++calls;
    if (calls == 2) throw std::runtime_error("window gone");
  }));
  EXPECT_FALSE(cell.set([&] { calls += 100; }));
  invoke_engine_wake_callback(cell);
  invoke_engine_wake_callback(cell);  // throws inside; the caller goes on
  invoke_engine_wake_callback(cell);
  EXPECT_EQ(calls, 3);
}

TEST(EngineService, HarnessRequestsStayUntilTheHarnessMovesThem) {
  EngineHarnessSession harness = open_engine_service_for_harness(test_budget(), null_output());
  ASSERT_TRUE(EngineClient(harness.handles).start_playback_session(base_sound(), 7, false));

  std::optional<PublishedSession> published = harness_take_published_document(harness);
  ASSERT_TRUE(published);
  EXPECT_TRUE(published->start_audio);
  EXPECT_EQ(published->revision, 7u);
  EXPECT_EQ(published->request_id, 1u);
  EXPECT_FALSE(harness_take_published_document(harness));

  {
    auto clock = harness.shared->clock_settings.lock();
    clock->pending = true;
    clock->pending_change = synth::MusicalTime{4.0, 90.0, true};
    clock->pending_request = 3;
  }
  auto change = harness_take_clock_change(harness);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->tempo_bpm, 90.0);
  EXPECT_FALSE(harness_take_clock_change(harness));
  // The harness's engine applied it at frame 480.
  harness_apply_clock_change(harness, MusicalTimeCompletion{*change, 480, 3});
  const SessionMusicalClock clock = harness_clone_clock_settings(harness);
  EXPECT_FALSE(clock.pending);
  EXPECT_FALSE(clock.pending_change);
  EXPECT_TRUE(clock.applied_by_engine);
  EXPECT_EQ(clock.applied_frame, 480u);
  EXPECT_EQ(clock.tempo_bpm, 90.0);
  EXPECT_EQ(clock.quarter_notes, 4.0);

  harness_set_document_revision(harness, 12);
  harness_set_routing_echo(harness, {1, 9, 0});
  EXPECT_EQ(snapshot_harness_session_state(harness).document_revision, 12u);
  EXPECT_EQ(EngineClient(harness.handles).snapshot_routing().routing,
            (MidiRouting{MidiRoutingMode::OneChannel, 9, 0}));
}

// The harness state copy keeps the session slot's clock; the interface's
// copy lays the clock-settings slot over it.
TEST(EngineService, StateCopiesDifferOnlyInTheirClock) {
  EngineHarnessSession harness = open_engine_service_for_harness(test_budget(), null_output());
  PlaybackSessionState stored = default_playback_session_state();
  stored.status_text = "Audio running";
  stored.clock_settings.tempo_bpm = 60.0;
  store_harness_session_state(harness, stored);
  harness.shared->clock_settings.lock()->tempo_bpm = 150.0;

  EXPECT_EQ(snapshot_harness_session_state(harness).clock_settings.tempo_bpm, 60.0);
  const PlaybackSessionState shown = EngineClient(harness.handles).snapshot_session_state();
  EXPECT_EQ(shown.clock_settings.tempo_bpm, 150.0);
  EXPECT_EQ(shown.status_text, "Audio running");
}

// A thread holds several slot locks only in rank order; a lock out of order
// is refused before it is taken, and the refusal leaves nothing held.
TEST(EngineService, SlotLocksNestOnlyInRankOrder) {
  using veltrane::test::ThrowsInternalError;
  EngineHarnessSession harness = open_engine_service_for_harness(test_budget(), null_output());
  EngineServiceShared& shared = *harness.shared;
  const std::string out_of_order = "engine service slot locks taken out of order";
  {
    // The worker's summary: session, then MIDI status, then notice.
    auto session = shared.session.lock();
    auto midi = shared.midi_status.lock();
    EXPECT_TRUE(shared.notice.copy().empty());
    EXPECT_THAT([&] { shared.clock_settings.copy(); }, ThrowsInternalError(out_of_order));
    EXPECT_THAT([&] { shared.midi_status.lock(); }, ThrowsInternalError(out_of_order));
  }
  {
    auto notice = shared.notice.lock();
    EXPECT_THAT([&] { shared.session.store(default_playback_session_state()); },
                ThrowsInternalError(out_of_order));
    EXPECT_THAT([&] { shared.midi_status.take(); }, ThrowsInternalError(out_of_order));
  }
  auto session = shared.session.lock();
  auto clock = shared.clock_settings.lock();
  EXPECT_FALSE(shared.observation_source.lock()->has_value());
}

// The worker notices a shutdown within a pass of 2 ms and then ends its
// session; dropping the handles returns well inside this.
constexpr std::chrono::milliseconds kShutdownBound{500};

TEST(EngineService, DroppingTheHandlesJoinsTheWorkerWithinAPass) {
  std::atomic<int> wakes{0};
  std::shared_ptr<EngineServiceShared> shared;
  {
    EngineServiceHandles service = start_engine_service(test_budget(), null_output());
    ASSERT_TRUE(service.worker);
    shared = service.shared;
    shared->wake->set([&] { ++wakes; });
    // Let the worker run a few passes first. An idle worker wakes only when
    // its summary changes, so its first wake may have come before the callback
    // was set: wait for a wake or for a few pass cadences, whichever is first.
    for (int i = 0; i < 200 && wakes.load() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const veltrane::test::SchedulingWatch watch;
    const auto began = std::chrono::steady_clock::now();
    shutdown_engine_worker(service);
    const auto took = std::chrono::steady_clock::now() - began;
    if (auto busy = watch.excuse(took, kShutdownBound)) GTEST_SKIP() << *busy;
    EXPECT_LT(took, kShutdownBound);
    EXPECT_FALSE(service.worker);
    EXPECT_FALSE(shared->running.load());
    // A second shutdown finds nothing to join.
    shutdown_engine_worker(service);
  }
  // The worker released its reference when it ended.
  EXPECT_EQ(shared.use_count(), 1);
}

TEST(EngineService, DroppingTheHandlesWhileAudioPlaysClosesTheSession) {
  auto null_host = std::make_shared<audio::NullAudioHost>();
  std::weak_ptr<EngineServiceShared> shared;
  auto began = std::chrono::steady_clock::now();
  std::optional<veltrane::test::SchedulingWatch> watch;
  {
    EngineServiceHandles service = start_engine_service(test_budget(), {null_host, {}});
    const EngineClient client(service);
    shared = service.shared;
    ASSERT_TRUE(client.start_playback_session(base_sound(), 1, false));
    (void)veltrane::test::poll_within([&] { return client.snapshot_session_state().audio_running; },
                                      std::chrono::seconds(30));
    ASSERT_TRUE(client.snapshot_session_state().audio_running);
    ASSERT_TRUE(service.shared->live_channel.copy());
    watch.emplace();
    began = std::chrono::steady_clock::now();
  }
  const auto took = std::chrono::steady_clock::now() - began;
  if (auto busy = watch->excuse(took, kShutdownBound)) GTEST_SKIP() << *busy;
  EXPECT_LT(took, kShutdownBound);
  // The worker's reference went with it, and the session let go of the slots.
  EXPECT_TRUE(shared.expired());
}

TEST(EngineService, DroppingHarnessHandlesReturnsAtOnce) {
  auto harness = std::make_unique<EngineHarnessSession>(
      open_engine_service_for_harness(test_budget(), null_output()));
  std::weak_ptr<EngineServiceShared> shared = harness->shared;
  harness.reset();
  EXPECT_TRUE(shared.expired());
}

TEST(RefusalTexts, DesignRefusalNamesTheDesignAndKeepsThePreviousOne) {
  EXPECT_EQ(design_refused_text(0, "x"),
            "Design 0 refused: x. Previous audio design remains active.");
  EXPECT_EQ(design_refused_text(18446744073709551615u, "invalid effect graph: cycle"),
            "Design 18446744073709551615 refused: invalid effect graph: cycle. Previous audio "
            "design remains active.");
}

}  // namespace
}  // namespace veltrane::engine
