// Timed MIDI: a received MIDI message, stamped with its host instant, becomes
// a `Midi` engine command scheduled at the device frame the frame clock maps
// that instant plus a fixed delivery delay to.
//
// Threads: scheduling runs on the thread that drains MIDI input (the engine
// worker); the frame clock is read lock-free from the callback's anchors.
#pragma once

#include <cstdint>
#include <string_view>
#include <tl/expected.hpp>

#include "core/audio_device/clock/frame_clock.hpp"
#include "core/midi/midi_message.hpp"
#include "core/synth/engine/schedule/command_scheduler.hpp"
#include "core/synth/engine/schedule/schedule_channel.hpp"

namespace veltrane::synth {

using base::HostInstant;
using MidiHostDuration = base::HostInstant;

// One received message: when its packet arrived and the host instant of the
// event itself (the correlated timestamp).
struct MidiSchedulePacket {
  HostInstant arrival;
  HostInstant timestamp;
  midi::MidiInputMessage message;
};

struct MidiSchedulingError {
  enum class Kind : std::uint8_t {
    Bounds,
    ArrivalAfterNow,
    Expired,
    TargetOutOfRange,
    FrameClock,
    Schedule,
  };
  Kind kind = Kind::Bounds;
  // The wrapped error of `FrameClock` and `Schedule`.
  audio_device::FrameClockError frame_clock = audio_device::FrameClockError::NotReady;
  ScheduledCommandError schedule = ScheduledCommandError::QueueFull;
  friend bool operator==(const MidiSchedulingError&, const MidiSchedulingError&) = default;
};

// A wrapped error shows its own text.
std::string_view fmt_midi_scheduling_error(const MidiSchedulingError& error) noexcept;

struct MidiSchedulingPolicy {
  // Added to every event's instant; at most 60 s.
  MidiHostDuration delay;
  // How long after its arrival a packet may still be scheduled; positive, at
  // most 60 s.
  MidiHostDuration maximum_age;
  audio_device::FrameClockTimebase timebase = audio_device::FrameClockTimebase::Host;
  audio_device::FrameRounding rounding = audio_device::FrameRounding::Nearest;
  audio_device::FrameClockObserver clock;
  ScheduleProducer producer;
  // Written into every command.
  std::uint8_t input = 0;
};

// A frame clock and a schedule channel of their own, for callers that drive
// both ends (the timed-MIDI acceptance runs).
struct TimedMidiScheduler {
  audio_device::FrameClockPair clock;
  ScheduleChannel channel;
};

// The channel capacity as `schedule_channel_new` reads it (0 means 1024).
tl::expected<TimedMidiScheduler, audio_device::FrameClockError> timed_midi_scheduler_new(
    std::uint64_t channel_capacity, std::uint32_t sample_rate,
    audio_device::FrameClockPolicy clock_bounds);

// Refused bounds release the clock and producer passed in.
tl::expected<MidiSchedulingPolicy, MidiSchedulingError> midi_scheduling_policy_new(
    audio_device::FrameClockObserver clock, ScheduleProducer producer, std::uint8_t input,
    MidiHostDuration delay, MidiHostDuration maximum_age, audio_device::FrameClockTimebase timebase,
    audio_device::FrameRounding rounding);

// The frame at which the command was submitted. A refused packet is not
// delivered and the policy is unchanged.
tl::expected<std::uint64_t, MidiSchedulingError> schedule_timed_midi_packet(
    MidiSchedulingPolicy& policy, const MidiSchedulePacket& packet, HostInstant now);

}  // namespace veltrane::synth
