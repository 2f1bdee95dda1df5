// Live signals end to end: the worker plays the base patch on a paced null
// device, the interface chooses the first oscillator's output on track 0 of
// the sound that plays, and packets of that tap reach the published
// observation snapshot.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <variant>

#include "engine/service/engine_client.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/control_graph.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/session/session_state.hpp"
#include "engine/worker/engine_worker.hpp"
#include "tests/engine/service/service_fixture.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::engine {
namespace {

using namespace std::chrono_literals;

struct ObservedWorker {
  ObservedWorker()
      : harness(open_engine_service_for_harness(test::test_budget(), test::null_output())),
        worker(harness.shared, std::move(harness.receivers)) {}

  EngineClient client() { return EngineClient(harness.handles); }
  template <class Done>
  bool pass_until(Done done, std::chrono::milliseconds limit = 30000ms) {
    return veltrane::test::poll_within(
        [&] {
          if (done()) return true;
          worker.run_pass();
          std::this_thread::sleep_for(2ms);
          return false;
        },
        limit);
  }

  EngineHarnessSession harness;
  EngineWorker worker;
};

TEST(ObservationWorker, AChosenOscillatorTapDeliversPacketsToThePublishedSnapshot) {
  ObservedWorker w;
  const sound::SealedSoundDocument sound = test::base_sound();
  ASSERT_TRUE(w.client().start_playback_session(sound, 1, false));
  ASSERT_TRUE(w.pass_until([&] { return w.client().snapshot_session_state().audio_running; }))
      << w.client().snapshot_session_state().status_text;
  // The sound that plays, as the live edit side sees it: the document the
  // interface's targets name.
  ObservedDocument playing;
  ASSERT_TRUE(w.pass_until([&] {
    const auto channel = w.harness.shared->live_channel.copy();
    if (channel) playing = channel->document;
    return playing != nullptr;
  }));
  EXPECT_EQ(w.client().snapshot_observation().status.value, kObservationNothingSelected);

  ASSERT_TRUE(w.client().push_live_input_event(
      synth::engine_command::Note{0, {synth::NoteCommand::NoteOn{57, 0.0f, 0.8f}}}));
  ObservationTarget target;
  target.track = 0;
  target.taps[0].target = synth::ProbeTarget::NodeOutput{1, 0};
  target.document = playing;
  w.client().set_observation_source(target);

  // Packets come at the observation interval and are published at most
  // every 30 ms: a handful of them within a generous wait.
  ObservationSnapshot seen;
  const bool delivered = w.pass_until([&] {
    seen = w.client().snapshot_observation();
    return seen.status.value == kObservationObserving && seen.history && seen.history->size() >= 4;
  });
  ASSERT_TRUE(delivered) << "status " << int(seen.status.value) << " " << seen.status.text;
  EXPECT_EQ(seen.target, target);
  EXPECT_NE(seen.request_id, 0u);
  ASSERT_TRUE(seen.newest.has_value());
  bool moved = false;
  std::uint64_t last_frame = 0;
  for (const ObservedPacket& packet : *seen.history) {
    EXPECT_EQ(packet.packet.request, seen.request_id);
    EXPECT_EQ(packet.packet.track, 0u);
    EXPECT_EQ(packet.packet.selection.probe.targets, target.taps);
    EXPECT_GT(packet.packet.frame, last_frame);
    last_frame = packet.packet.frame;
    const auto* answer = std::get_if<synth::ProbeAnswer<double>>(&packet.packet.body);
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(std::isfinite(answer->values[0]));
    if (answer->values[0] != 0.0) moved = true;
    // Only the chosen tap is read.
    for (std::size_t i = 1; i < answer->values.size(); ++i) EXPECT_EQ(answer->values[i], 0.0);
  }
  // A sawtooth of a sounding note is not stuck at zero.
  EXPECT_TRUE(moved);

  // Clearing the selection says so at once.
  w.client().set_observation_source(std::nullopt);
  ASSERT_TRUE(w.pass_until([&] {
    return w.client().snapshot_observation().status.value == kObservationNothingSelected;
  }));
  EXPECT_EQ(w.client().snapshot_observation().history->size(), 0u);

  w.client().finish_audio_session(sound, 1);
  ASSERT_TRUE(w.pass_until([&] { return !w.client().snapshot_session_state().audio_running; }));
  EXPECT_EQ(w.client().snapshot_observation().status.value, kObservationNoSession);
  w.harness.shared->release_requested = true;
  w.worker.run_pass();
}

// Every handle of the targets' documents is let go of on the thread that
// drives the worker, never on the device's or the render-ahead threads,
// however often the selection changes while packets are captured.
TEST(ObservationWorker, TargetDocumentsAreReleasedOnlyOnTheWorkersThread) {
  const std::thread::id worker_thread = std::this_thread::get_id();
  std::atomic<int> created{0};
  std::atomic<int> drops{0};
  std::atomic<int> drops_elsewhere{0};
  {
    ObservedWorker w;
    const sound::SealedSoundDocument sound = test::base_sound();
    ASSERT_TRUE(w.client().start_playback_session(sound, 1, false));
    ObservedDocument playing;
    ASSERT_TRUE(w.pass_until([&] {
      const auto channel = w.harness.shared->live_channel.copy();
      if (channel) playing = channel->document;
      return playing != nullptr;
    }));
    ASSERT_TRUE(w.client().push_live_input_event(
        synth::engine_command::Note{0, {synth::NoteCommand::NoteOn{57, 0.0f, 0.8f}}}));
    // A handle of the playing sound whose last release is counted.
    const auto counted = [&] {
      created.fetch_add(1);
      return ObservedDocument(new sound::SealedSoundDocument(*playing),
                              [&](const sound::SealedSoundDocument* document) {
                                drops.fetch_add(1);
                                if (std::this_thread::get_id() != worker_thread) {
                                  drops_elsewhere.fetch_add(1);
                                }
                                delete document;
                              });
    };
    std::uint64_t observed = 0;
    for (int round = 0; round < 12; ++round) {
      ObservationTarget target;
      target.track = 0;
      target.taps[0].target =
          synth::ProbeTarget::NodeOutput{1, static_cast<std::uint8_t>(round % 2)};
      target.document = counted();
      w.client().set_observation_source(std::move(target));
      const bool packets = w.pass_until([&] {
        const ObservationSnapshot seen = w.client().snapshot_observation();
        return seen.status.value == kObservationObserving && seen.newest.has_value();
      });
      if (packets) ++observed;
      if (round % 4 == 3) {
        w.client().set_observation_source(std::nullopt);
        w.pass_until([&] {
          return w.client().snapshot_observation().status.value == kObservationNothingSelected;
        });
      }
    }
    EXPECT_GT(observed, 0u);
    w.client().finish_audio_session(sound, 1);
    ASSERT_TRUE(w.pass_until([&] { return !w.client().snapshot_session_state().audio_running; }));
    w.client().set_observation_source(std::nullopt);
    w.harness.shared->release_requested = true;
    w.worker.run_pass();
    w.worker.finish();
  }
  EXPECT_EQ(drops.load(), created.load());
  EXPECT_EQ(drops_elsewhere.load(), 0);
}

}  // namespace
}  // namespace veltrane::engine
