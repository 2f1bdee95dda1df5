// MIDI input end to end: the worker opens a one-channel session of the base
// patch on a paced null device, connects the fixture port, and schedules
// what is pushed into it at the frame of its time plus the 34 ms window.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/midi/midi_fixture.hpp"
#include "engine/midi/timed_fixture_records.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/session_state.hpp"
#include "engine/worker/engine_worker.hpp"
#include "tests/engine/service/service_fixture.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::engine {
namespace {

using namespace std::chrono_literals;

constexpr TimedMidiReference kLiveReference{34000000, 48000};

std::uint64_t nanos(base::HostInstant instant) {
  return instant.seconds * 1000000000 + instant.nanoseconds;
}

base::HostInstant instant_of(std::uint64_t nanoseconds) {
  return base::HostInstant{nanoseconds / 1000000000,
                           static_cast<std::uint32_t>(nanoseconds % 1000000000)};
}

struct MidiWorker {
  MidiWorker()
      : fixture(new_midi_fixture()),
        harness(open_engine_service_for_harness(test::test_budget(), test::null_output())),
        worker(harness.shared, std::move(harness.receivers), {}, fixture) {}

  EngineClient client() { return EngineClient(harness.handles); }
  // One pass and the loop's sleep; remembers each new MIDI status text.
  void pass() {
    worker.run_pass();
    const std::string text = harness.shared->midi_status.copy().status;
    if (texts.empty() || texts.back() != text) texts.push_back(text);
    std::this_thread::sleep_for(2ms);
  }
  template <class Done>
  bool pass_until(Done done, std::chrono::milliseconds limit = 30000ms) {
    return veltrane::test::poll_within(
        [&] {
          if (done()) return true;
          pass();
          return false;
        },
        limit);
  }
  MidiInputStatus status() { return harness.shared->midi_status.copy(); }

  std::shared_ptr<MidiFixtureDevice> fixture;
  EngineHarnessSession harness;
  EngineWorker worker;
  std::vector<std::string> texts;
};

TEST(MidiInputWorker, FixturePacketsSoundFromTheOracleFrameAndEveryEndSaysWhy) {
  MidiWorker w;
  ASSERT_TRUE(w.client().set_midi_routing({MidiRoutingMode::OneChannel, 0, 0}));
  ASSERT_TRUE(w.client().start_playback_session(test::base_sound(), 1, false));
  ASSERT_TRUE(w.pass_until([&] { return w.client().snapshot_session_state().audio_running; }))
      << w.client().snapshot_session_state().status_text;
  ASSERT_TRUE(w.client().send_midi_request(
      MidiPortRequest{MidiPortRequest::Connect{std::string(fixture_port_id())}}));
  w.pass();
  ASSERT_EQ(w.status().status, kMidiConnectedText);
  EXPECT_EQ(w.status().scheduling_delay_us, 34000u);

  auto timing = native_session_midi_timing(*w.worker.native_session());
  ASSERT_TRUE(timing);
  ASSERT_TRUE(w.pass_until([&] { return frame_clock_read_snapshot(timing->clock).has_value(); }));

  // The first packet anchors the connection's clock at its arrival; later
  // ones lie their timestamp's distance after it. A check counts only when
  // the stream's anchor stayed the same across the pass that scheduled it.
  auto input = fixture_connected_input(*w.fixture);
  const base::HostInstant first = base::monotonic_now();
  bool checked = false;
  bool note_on = true;
  // A loaded machine moves the anchor more often: try for half a minute.
  const auto give_up = std::chrono::steady_clock::now() + 30000ms;
  for (int attempt = 0; !checked && std::chrono::steady_clock::now() < give_up; ++attempt) {
    auto before = frame_clock_read_snapshot(timing->clock);
    ASSERT_TRUE(before);
    const base::HostInstant now = attempt == 0 ? first : base::monotonic_now();
    const std::uint64_t micros = (nanos(now) - nanos(first)) / 1000;
    const base::HostInstant correlated = instant_of(nanos(first) + micros * 1000);
    const std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(note_on ? 0x90 : 0x80), 60,
                                          static_cast<std::uint8_t>(note_on ? 100 : 0)};
    note_on = !note_on;
    const std::uint64_t delivered = w.status().delivered;
    push_midi_packet(*input, MidiPacketTime{MidiPacketTimeForm::PlatformTimestamp, micros, now},
                     bytes);
    w.pass();
    const MidiInputStatus status = w.status();
    ASSERT_EQ(status.delivered, delivered + 1) << status.status;
    auto after = frame_clock_read_snapshot(timing->clock);
    ASSERT_TRUE(after);
    if (after->anchor_frame != before->anchor_frame ||
        !(after->anchor_host == before->anchor_host)) {
      continue;
    }
    auto origin = audio_device::frame_clock_map_instant(*before, correlated,
                                                        audio_device::FrameClockTimebase::Host,
                                                        audio_device::FrameRounding::Nearest);
    ASSERT_TRUE(origin);
    EXPECT_EQ(status.last_scheduled_frame, timed_midi_reference_frame(kLiveReference, *origin, 0));
    checked = true;
  }
  ASSERT_TRUE(checked);

  // A held key sounds.
  const base::HostInstant now = base::monotonic_now();
  const std::vector<std::uint8_t> held{0x90, 64, 110};
  push_midi_packet(*input,
                   MidiPacketTime{MidiPacketTimeForm::PlatformTimestamp,
                                  (nanos(now) - nanos(first)) / 1000, now},
                   held);
  EXPECT_TRUE(w.pass_until([&] { return w.client().snapshot_session_state().voices > 0; }));

  w.client().finish_audio_session(test::base_sound(), 1);
  ASSERT_TRUE(w.pass_until([&] { return !w.client().snapshot_session_state().audio_running; }));
  EXPECT_EQ(w.status().status, kMidiAudioStoppedText);
  EXPECT_FALSE(w.status().scheduling_delay_us);
  w.harness.shared->release_requested = true;
  w.pass();
  EXPECT_EQ(w.texts, (std::vector<std::string>{"", std::string(kMidiConnectedText),
                                               std::string(kMidiAudioStoppedText),
                                               std::string(kMidiPanicText)}));
}

// The port's thread pushes while the worker reads: every message arrives,
// in order, and none is lost to the ring.
TEST(MidiInputWorker, APortThreadPushesWhileTheWorkerReads) {
  MidiWorker w;
  ASSERT_TRUE(w.client().set_midi_routing({MidiRoutingMode::OneChannel, 0, 0}));
  ASSERT_TRUE(w.client().start_playback_session(test::base_sound(), 1, false));
  ASSERT_TRUE(w.pass_until([&] { return w.client().snapshot_session_state().audio_running; }));
  ASSERT_TRUE(w.client().send_midi_request(
      MidiPortRequest{MidiPortRequest::Connect{std::string(fixture_port_id())}}));
  w.pass();
  auto timing = native_session_midi_timing(*w.worker.native_session());
  ASSERT_TRUE(timing);
  ASSERT_TRUE(w.pass_until([&] { return frame_clock_read_snapshot(timing->clock).has_value(); }));

  constexpr int kMessages = 200;
  auto input = fixture_connected_input(*w.fixture);
  std::thread port([input] {
    const base::HostInstant first = base::monotonic_now();
    // A loaded machine can hold the reader off for longer than the ring
    // lasts at this pace; the test is about pushing while reading, so the
    // port waits for room, half a minute for each message beside the time
    // the threads waited for a CPU, instead of overflowing a starved reader.
    for (int i = 0; i < kMessages; ++i) {
      (void)veltrane::test::poll_within(
          [&] { return input->ring.size() + 1 < input->ring.capacity(); }, 30000ms);
      const base::HostInstant now = i == 0 ? first : base::monotonic_now();
      const std::vector<std::uint8_t> bytes{0x80, static_cast<std::uint8_t>(i % 128), 0};
      push_midi_packet(*input,
                       MidiPacketTime{MidiPacketTimeForm::PlatformTimestamp,
                                      (nanos(now) - nanos(first)) / 1000, now},
                       bytes);
      std::this_thread::sleep_for(200us);
    }
  });
  // Longer than the port waits for room for one message, so the reader
  // outlasts it.
  const bool all = w.pass_until([&] { return w.status().delivered == kMessages; }, 60000ms);
  port.join();
  EXPECT_TRUE(all) << w.status().status;
  EXPECT_FALSE(input->overflow);
  EXPECT_EQ(w.status().status, kMidiConnectedText);
}

TEST(MidiInputWorker, TheEndOfTheLoopSaysTheSessionClosed) {
  MidiWorker w;
  ASSERT_TRUE(w.client().set_midi_routing({MidiRoutingMode::OneChannel, 0, 0}));
  ASSERT_TRUE(w.client().start_playback_session(test::base_sound(), 1, false));
  ASSERT_TRUE(w.pass_until([&] { return w.client().snapshot_session_state().audio_running; }));
  w.worker.finish();
  EXPECT_EQ(w.harness.shared->midi_status.copy().status, kMidiSessionClosedText);
}

}  // namespace
}  // namespace veltrane::engine
