// A harness-form MIDI input session on a real schedule channel and a frame
// clock that the test anchors, with helpers that play the audio side.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/synth/engine/midi/timed_midi_scheduling.hpp"
#include "engine/midi/midi_input_session.hpp"
#include "engine/midi/timed_fixture_records.hpp"

namespace veltrane::engine::test {

inline constexpr std::uint32_t kMidiTestRate = 48000;
// Well after the clock's creation on any machine.
inline constexpr base::HostInstant kMidiTestBase{100000000, 0};

inline base::HostInstant after(base::HostInstant base, std::uint64_t micros) {
  // Added in nanoseconds first so that a carry reaches the seconds: 990000000 ns plus 20000
  // microseconds is 1010000000, which becomes one more second and 10000000 ns.
  const std::uint64_t nanos = base.nanoseconds + micros * 1000;
  return base::HostInstant{base.seconds + nanos / 1000000000,
                           static_cast<std::uint32_t>(nanos % 1000000000)};
}

// Construction leaves the session unbound. A test calls bind, anchor and connect, as TimedRun
// does; send then queues packets on the fixture, pump passes them through the session to the
// scheduler, and render plays the audio side.
struct MidiHarness {
  explicit MidiHarness(MidiSchedulerBounds bounds = harness_midi_scheduler_bounds(),
                       std::uint64_t capacity = 1024)
      : scheduler(make_scheduler(capacity)),
        fixture(new_midi_fixture()),
        session(new_harness_midi_input_session(fixture)),
        bounds(bounds) {
    session.routing = MidiRouting{MidiRoutingMode::OneChannel, 0, 0};
  }

  static synth::TimedMidiScheduler make_scheduler(std::uint64_t capacity) {
    const audio_device::FrameClockPolicy policy{{0, 250000000}, {0, 250000000}};
    return std::move(*synth::timed_midi_scheduler_new(capacity, kMidiTestRate, policy));
  }

  synth::ScheduleProducer& producer() { return scheduler->channel.producer; }

  // Returns void because gtest's ASSERT macros need it. A failed ASSERT leaves this helper only,
  // and the calling test runs on.
  void bind() {
    auto binding = new_midi_scheduler_binding(producer().producer_for_track(kMidiEpochDomain),
                                              scheduler->clock.observer, bounds);
    ASSERT_TRUE(binding.has_value());
    ASSERT_TRUE(bind_midi_scheduler(session, std::move(*binding)).has_value());
  }
  // The stream is at `frame` at host instant `host`.
  void anchor(std::uint64_t frame, base::HostInstant host) {
    ASSERT_TRUE(scheduler->clock.publisher.publish_anchor(frame, 512, host, std::nullopt));
  }
  void connect() {
    connect_midi_input_port(session, MidiPortRequest{MidiPortRequest::Connect{"simulated"}}, true);
  }
  // Call connect first: fixture_connected_input throws while the fixture has no connection.
  void send(std::vector<std::uint8_t> bytes, std::uint64_t device_micros,
            std::uint32_t arrival_offset_micros) {
    push_timed_fixture_packet(*fixture_connected_input(*fixture), kMidiTestBase, device_micros,
                              arrival_offset_micros, bytes);
  }
  // By default the session is told that it is 1 ms after the base instant.
  tl::expected<void, std::string> pump(std::uint64_t micros_after_base = 1000,
                                       std::uint64_t limit = kMidiMessagesPerPass) {
    return pump_midi_input_ring_direct(session, after(kMidiTestBase, micros_after_base), limit);
  }
  // Plays one block of the engine: what fell due is applied and returned.
  std::vector<synth::EngineCommand> render(std::uint64_t frames) {
    auto due = scheduler->channel.scheduler.begin_block(frames, 256);
    // The commands are copied out while the block is still open; finish_block is then told that
    // all of due was handled.
    std::vector<synth::EngineCommand> applied;
    for (const auto& command : due) applied.push_back(command.command);
    scheduler->channel.scheduler.finish_block(due.size(), frames, true);
    return applied;
  }

  // Declared first and so destroyed last: bind gives the session a producer and a clock observer
  // taken from here.
  std::optional<synth::TimedMidiScheduler> scheduler;
  // Must come before session, whose constructor call uses it.
  std::shared_ptr<MidiFixtureDevice> fixture;
  MidiInputSession session;
  MidiSchedulerBounds bounds;
};

// Other kinds of command add 0, so an empty block gives 0.
inline std::size_t count_resets(const std::vector<synth::EngineCommand>& commands) {
  std::size_t resets = 0;
  for (const auto& command : commands) {
    resets += std::holds_alternative<synth::engine_command::ResetMpeInput>(command) ? 1 : 0;
  }
  return resets;
}

}  // namespace veltrane::engine::test
