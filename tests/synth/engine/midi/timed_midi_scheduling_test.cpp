/*
 * Turns the host time of a MIDI packet into an engine frame and schedules its message there. An
 * anchor published to the clock ties a frame to a host instant, the policy adds a delivery delay
 * and limits the packet's age, and scheduling returns the frame and submits one command to the
 * channel. Nothing can be scheduled before the first anchor. At 48000 frames per second one
 * millisecond is 48 frames, which is the basis of the expected values.
 */
#include "core/synth/engine/midi/timed_midi_scheduling.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/audio_thread.hpp"
#include "core/synth/engine/internal/scheduled_render.hpp"
#include "core/synth/engine/recording/command_recorder.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/engine_test_support.hpp"

namespace veltrane::synth {
namespace {

using audio_device::FrameClockPolicy;
using audio_device::FrameClockTimebase;
using audio_device::FrameRounding;
using M = midi::MidiChannelMessage;

constexpr std::uint32_t kRate = 48000;
// Both bounds are one second, or 48000 frames at kRate, which is the last frame the horizon case
// in Boundaries accepts.
constexpr FrameClockPolicy kClockBounds{{1, 0}, {1, 0}};

// The sum is done in 128 bits because seconds times 10^9 can exceed 64 bits. Going through a
// single total also handles carry and borrow: {5, 0} minus 1 ns gives {4, 999999999}. The result
// must not fall below zero.
HostInstant plus_nanos(HostInstant instant, std::int64_t nanos) {
  const __int128 total =
      static_cast<__int128>(instant.seconds) * 1000000000 + instant.nanoseconds + nanos;
  return {static_cast<std::uint64_t>(total / 1000000000),
          static_cast<std::uint32_t>(total % 1000000000)};
}

// Puts a frame or an error message into one string, so a single table can expect either.
std::string outcome(const tl::expected<std::uint64_t, MidiSchedulingError>& result) {
  return result ? "frame " + std::to_string(*result)
                : std::string(fmt_midi_scheduling_error(result.error()));
}

TimedMidiScheduler make_scheduler() {
  auto made = timed_midi_scheduler_new(0, kRate, kClockBounds);
  EXPECT_TRUE(made.has_value());
  return std::move(*made);
}

// Both limits include 60 seconds itself. A delay of zero is allowed, an age of zero is not.
// Nanoseconds must stay below 10^9, so {0, 1000000000} is refused although it amounts to just one
// second.
TEST(MidiSchedulingPolicy, Bounds) {
  struct Case {
    const char* name;
    MidiHostDuration delay;
    MidiHostDuration age;
    bool accepted;
  };
  const Case cases[] = {
      {"delay 60 s", {60, 0}, {1, 0}, true},
      {"delay 60 s and 1 ns", {60, 1}, {1, 0}, false},
      {"delay 0", {0, 0}, {1, 0}, true},
      {"age 0", {0, 0}, {0, 0}, false},
      {"age 1 ns", {0, 0}, {0, 1}, true},
      {"age 60 s", {0, 0}, {60, 0}, true},
      {"age 60 s and 1 ns", {0, 0}, {60, 1}, false},
      {"unnormalised nanoseconds", {0, 1000000000}, {1, 0}, false},
  };
  TimedMidiScheduler scheduler = make_scheduler();
  for (const Case& c : cases) {
    auto policy =
        midi_scheduling_policy_new(scheduler.clock.observer, scheduler.channel.producer, 0, c.delay,
                                   c.age, FrameClockTimebase::Host, FrameRounding::Nearest);
    EXPECT_EQ(policy.has_value(), c.accepted) << c.name;
    if (!policy) {
      EXPECT_EQ(fmt_midi_scheduling_error(policy.error()),
                "MIDI scheduling bounds must be at most 60 seconds, with positive packet age")
          << c.name;
    }
  }
}

// One clock anchored at frame 0 at `anchor`; the policy adds 5 ms and lets a
// packet be 100 ms old. `now` is 10 ms after the anchor.
TEST(TimedMidiScheduling, Boundaries) {
  TimedMidiScheduler scheduler = make_scheduler();
  const HostInstant anchor = plus_nanos(base::monotonic_now(), 1000000);
  const HostInstant now = plus_nanos(anchor, 10000000);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const midi::MidiInputMessage note{M{M::NoteOn{1, 60, 100}}};
  auto policy = midi_scheduling_policy_new(scheduler.clock.observer, scheduler.channel.producer, 2,
                                           {0, 5000000}, {0, 100000000}, FrameClockTimebase::Host,
                                           FrameRounding::Nearest);
  ASSERT_TRUE(policy.has_value());
  // No anchor has been published at this point, so even a packet that is on time is refused.
  EXPECT_EQ(outcome(schedule_timed_midi_packet(*policy, {anchor, anchor, note}, now)),
            "frame clock has not received a callback anchor");
  ASSERT_TRUE(scheduler.clock.publisher.publish_anchor(0, 256, anchor, std::nullopt));

  struct Case {
    const char* name;
    MidiSchedulePacket packet;
    std::string expected;
  };
  // A packet holds its arrival, its event time and the message. Arrival is compared with now and
  // decides only the age, while event time plus 5 ms decides the frame. An event at the anchor
  // gives 5 * 48 = 240. At the horizon 995 ms + 5 ms is one second, frame 48000, and 1 ns more is
  // refused. 10417 ns is just over half a frame, so 240.5 rounds up to 241.
  const Case cases[] = {
      {"on time", {now, anchor, note}, "frame 240"},
      {"arrival 1 ns after now",
       {plus_nanos(now, 1), anchor, note},
       "MIDI packet arrival is later than the supplied current observation"},
      {"age equal to the maximum", {plus_nanos(now, -100000000), anchor, note}, "frame 240"},
      {"age 1 ns over",
       {plus_nanos(now, -100000001), anchor, note},
       "MIDI packet expired before scheduler delivery"},
      {"largest instant plus a delay",
       {now, {kMax, 999999999}, note},
       "MIDI event plus explicit delivery delay is outside the host instant range"},
      {"delay at the horizon", {now, plus_nanos(anchor, 995000000), note}, "frame 48000"},
      {"past the horizon",
       {now, plus_nanos(anchor, 995000001), note},
       "frame clock extrapolation horizon exceeded"},
      {"half a frame rounds up", {now, plus_nanos(anchor, 10417), note}, "frame 241"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(schedule_timed_midi_packet(*policy, c.packet, now)), c.expected) << c.name;
  }
  // Each success submitted exactly one command.
  EXPECT_EQ(scheduler.channel.producer.in_flight(), 4u);
}

// The submitted command reaches an engine rendering the channel and is
// applied at the returned frame.
TEST(TimedMidiScheduling, EngineAppliesAtTheFrame) {
  TimedMidiScheduler scheduler = make_scheduler();
  const HostInstant anchor = plus_nanos(base::monotonic_now(), 1000000);
  ASSERT_TRUE(scheduler.clock.publisher.publish_anchor(0, 256, anchor, std::nullopt));
  auto policy = midi_scheduling_policy_new(scheduler.clock.observer, scheduler.channel.producer, 4,
                                           {0, 2000000}, {0, 50000000}, FrameClockTimebase::Host,
                                           FrameRounding::Floor);
  ASSERT_TRUE(policy.has_value());
  const midi::MidiInputMessage bend{M{M::PitchBend{3, 9000}}};
  // 3 ms after the anchor plus the policy's delay of 2 ms makes 5 ms, exactly frame 240, so
  // flooring takes nothing off.
  const HostInstant event = plus_nanos(anchor, 3000000);
  const auto frame = schedule_timed_midi_packet(*policy, {event, event, bend}, event);
  ASSERT_EQ(outcome(frame), "frame 240");

  auto fake = engine_test::make_fake_engine({engine_test::constant_source()});
  auto recorder = command_recorder_new(kRate, 0, 0);
  ASSERT_TRUE(recorder.has_value());
  std::vector<float> left(512), right(512);
  {
    veltrane::test::RealTimeScope real_time;
    storage::AudioThreadScope audio_thread;
    // Four blocks of 128 frames. Frame 240 falls into the second one, at offset 112, so the
    // command must wait through the first block and then apply inside the next.
    for (std::size_t at = 0; at < left.size(); at += 128) {
      schedule_render(scheduler.channel.scheduler, fake.engine, std::span(left).subspan(at, 128),
                      std::span(right).subspan(at, 128), 256,
                      {SourceRenderKind::Plain, &recorder->first});
    }
  }
  // There is room for more than the one expected command, so a duplicate would show in the count.
  RecordedCommand recorded[4];
  ASSERT_EQ(recorder->second.drain(recorded), 1u);
  EXPECT_EQ(recorded[0].frame, *frame);
  const auto* midi = std::get_if<engine_command::Midi>(&recorded[0].command);
  ASSERT_NE(midi, nullptr);
  // This is the input number given to the policy above, carried along with the message.
  EXPECT_EQ(midi->input, 4);
  const auto& message = std::get<M>(midi->event.event);
  EXPECT_EQ(std::get<M::PitchBend>(message.message).value, 9000);
}

}  // namespace
}  // namespace veltrane::synth
