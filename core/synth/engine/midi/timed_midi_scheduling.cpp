/*
 * Turns a host-stamped MIDI packet into a command for a device frame. A policy passes its bounds
 * check once; then a packet goes through the age checks, has the delay added to its event instant,
 * is mapped to a frame by the clock and is submitted to the producer. The first step that fails
 * ends the call with its own error kind, and submission comes last, so a refusal leaves nothing to
 * undo.
 */
#include "core/synth/engine/midi/timed_midi_scheduling.hpp"

#include <limits>
#include <utility>

namespace veltrane::synth {

namespace {

using Kind = MidiSchedulingError::Kind;
using Wide = unsigned __int128;
constexpr std::uint32_t kMidiNanosPerSecond = 1000000000;

// A u64 of seconds times 10^9 needs about 94 bits, so the 128-bit result cannot wrap and instants
// compare as plain integers.
constexpr Wide nanos(HostInstant instant) noexcept {
  return static_cast<Wide>(instant.seconds) * kMidiNanosPerSecond + instant.nanoseconds;
}

// Exactly 60 s passes, 60 s plus 1 ns does not. A nanosecond part of a full second or more is
// refused too, which the single carry in schedule_timed_midi_packet relies on.
constexpr bool within_sixty_seconds(MidiHostDuration duration) noexcept {
  return duration.nanoseconds < kMidiNanosPerSecond &&
         (duration.seconds < 60 || (duration.seconds == 60 && duration.nanoseconds == 0));
}

tl::unexpected<MidiSchedulingError> own(Kind kind) {
  return tl::unexpected(MidiSchedulingError{kind});
}

}  // namespace

std::string_view fmt_midi_scheduling_error(const MidiSchedulingError& error) noexcept {
  switch (error.kind) {
    case Kind::Bounds:
      return "MIDI scheduling bounds must be at most 60 seconds, with positive packet age";
    case Kind::ArrivalAfterNow:
      return "MIDI packet arrival is later than the supplied current observation";
    case Kind::Expired:
      return "MIDI packet expired before scheduler delivery";
    case Kind::TargetOutOfRange:
      return "MIDI event plus explicit delivery delay is outside the host instant range";
    case Kind::FrameClock:
      return audio_device::fmt_frame_clock_error(error.frame_clock);
    case Kind::Schedule:
      return fmt_scheduled_command_error(error.schedule);
  }
  return {};
}

tl::expected<TimedMidiScheduler, audio_device::FrameClockError> timed_midi_scheduler_new(
    std::uint64_t channel_capacity, std::uint32_t sample_rate,
    audio_device::FrameClockPolicy clock_bounds) {
  auto clock = audio_device::frame_clock_new(sample_rate, clock_bounds);
  if (!clock) return tl::unexpected(clock.error());
  return TimedMidiScheduler{std::move(*clock), schedule_channel_new(channel_capacity)};
}

tl::expected<MidiSchedulingPolicy, MidiSchedulingError> midi_scheduling_policy_new(
    audio_device::FrameClockObserver clock, ScheduleProducer producer, std::uint8_t input,
    MidiHostDuration delay, MidiHostDuration maximum_age, audio_device::FrameClockTimebase timebase,
    audio_device::FrameRounding rounding) {
  // A zero delay is accepted; a zero age limit would expire a packet one nanosecond after it
  // arrived.
  if (!within_sixty_seconds(delay) || !within_sixty_seconds(maximum_age) ||
      nanos(maximum_age) == 0) {
    return own(Kind::Bounds);
  }
  return MidiSchedulingPolicy{
      delay, maximum_age, timebase, rounding, std::move(clock), std::move(producer), input};
}

tl::expected<std::uint64_t, MidiSchedulingError> schedule_timed_midi_packet(
    MidiSchedulingPolicy& policy, const MidiSchedulePacket& packet, HostInstant now) {
  // Must come before the age check, whose unsigned subtraction would wrap for an arrival later
  // than now.
  if (nanos(now) < nanos(packet.arrival)) return own(Kind::ArrivalAfterNow);
  // An age equal to the limit still passes.
  if (nanos(now) - nanos(packet.arrival) > nanos(policy.maximum_age)) return own(Kind::Expired);
  // 1.7 s plus a delay of 0.5 s gives 1200000000 here, which becomes 200000000 with a carry of 1,
  // so the target is 2.2 s.
  std::uint64_t nanoseconds =
      std::uint64_t{packet.timestamp.nanoseconds} + policy.delay.nanoseconds;
  std::uint64_t carry = 0;
  if (nanoseconds >= kMidiNanosPerSecond) {
    nanoseconds -= kMidiNanosPerSecond;
    carry = 1;
  }
  constexpr std::uint64_t kMaxSeconds = std::numeric_limits<std::uint64_t>::max();
  // Subtracting from the maximum tests an addition without performing it; the second test may add
  // the seconds because the first has shown that their sum fits.
  if (packet.timestamp.seconds > kMaxSeconds - policy.delay.seconds ||
      packet.timestamp.seconds + policy.delay.seconds > kMaxSeconds - carry) {
    return own(Kind::TargetOutOfRange);
  }
  const HostInstant target{packet.timestamp.seconds + policy.delay.seconds + carry,
                           static_cast<std::uint32_t>(nanoseconds)};
  auto frame = audio_device::frame_clock_observe(policy.clock, target, policy.timebase,
                                                 policy.rounding, now);
  if (!frame) {
    MidiSchedulingError error{Kind::FrameClock};
    error.frame_clock = frame.error();
    return tl::unexpected(error);
  }
  const ScheduledCommand command{engine_command::Midi{policy.input, packet.message}, *frame};
  if (auto submitted = policy.producer.submit(command); !submitted) {
    MidiSchedulingError error{Kind::Schedule};
    error.schedule = submitted.error().error;
    return tl::unexpected(error);
  }
  return *frame;
}

}  // namespace veltrane::synth
