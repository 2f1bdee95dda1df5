// The MIDI input of the engine service, owned by the engine worker: the port
// list, the open connection, the binding to the running audio session's
// command schedule, the release of the notes MIDI input holds, a status text
// and counters. Every way a connection ends (the user, overflow, a lost
// port, a timing failure, audio stopping) disconnects it the same way: the
// status says why, and the engine is told to release MIDI input's notes
// before another port may open.
//
// The harness form holds the fixture device where the platform connection
// would be, and its pump takes the current instant from the caller.
//
// Threads: the engine worker only; producers meet it through the
// connection's MidiInputShared.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/audio_device/clock/frame_clock.hpp"
#include "core/base/host_instant.hpp"
#include "core/synth/engine/midi/timed_midi_scheduling.hpp"
#include "core/synth/engine/schedule/schedule_channel.hpp"
#include "engine/midi/midi_fixture.hpp"
#include "engine/midi/midi_intake.hpp"
#include "engine/session/midi_records.hpp"

namespace veltrane::engine {

// Messages the pump schedules in one worker pass at most.
inline constexpr std::uint64_t kMidiMessagesPerPass = 256;
// The schedule channel's epoch domain of MIDI input: cancelling it drops
// scheduled MIDI events and nothing the control graph submitted.
inline constexpr std::uint8_t kMidiEpochDomain = 255;
// The engine's MIDI input that the routing feeds.
inline constexpr std::uint8_t kMidiEngineInput = 0;

inline constexpr std::string_view kMidiConnectedText =
    "MIDI connected; timestamp scheduling active";
inline constexpr std::string_view kMidiAudioStoppedText = "MIDI disconnected; audio stopped";
inline constexpr std::string_view kMidiAudioFailedText = "MIDI disconnected; audio failed";
inline constexpr std::string_view kMidiSessionClosedText =
    "MIDI disconnected; audio session closed";
inline constexpr std::string_view kMidiPanicText = "Panic: MIDI disconnected, releasing notes";

struct MidiReleaseState {
  struct Idle {};
  struct Requested {};
  struct Submitting {};
  struct AwaitingReceipt {
    synth::CommandReceipt receipt;
  };
  struct Failed {
    std::string text;
  };
  std::variant<Idle, Requested, Submitting, AwaitingReceipt, Failed> state;
};

struct MidiSchedulerBounds {
  // Added to every event's instant.
  base::HostInstant delay;
  // How long after its arrival a packet may still be scheduled.
  base::HostInstant max_packet_age;
  audio_device::FrameClockTimebase timebase = audio_device::FrameClockTimebase::Host;
  audio_device::FrameRounding rounding = audio_device::FrameRounding::Nearest;
};

// What the harness uses: no delay, 250 ms age, the callback anchor, the
// nearest frame.
MidiSchedulerBounds harness_midi_scheduler_bounds() noexcept;

struct MidiSchedulerBinding {
  MidiReleaseState release;
  // Schedules for the engine's MIDI input 0 through the producer it was
  // made with.
  synth::MidiSchedulingPolicy scheduler;
};

// Refused bounds give the MIDI scheduling error's text.
tl::expected<MidiSchedulerBinding, std::string> new_midi_scheduler_binding(
    synth::ScheduleProducer producer, audio_device::FrameClockObserver clock,
    const MidiSchedulerBounds& bounds);

struct MidiInputSession {
  std::optional<std::uint64_t> scheduling_delay_us;
  std::optional<std::uint64_t> last_scheduled_frame;
  std::vector<MidiPortInfo> ports;
  std::string status;
  std::optional<MidiPortInfo> connected_port;
  std::uint64_t connection_identity = 0;
  // Saturates.
  std::uint64_t delivered = 0;
  bool release_pending = false;
  MidiRouting routing;
  std::optional<MidiConnectionReader> reader;
  std::optional<MidiSchedulerBinding> binding;
  std::optional<std::string> pending_port;
  // The connection slot: a platform port, or in the harness form the
  // fixture device.
  std::optional<MidiPortConnection> connection;
  std::shared_ptr<MidiFixtureDevice> fixture;
};

MidiInputSession new_midi_input_session();
MidiInputSession new_harness_midi_input_session(std::shared_ptr<MidiFixtureDevice> fixture);

// Refuses a second binding ("Stop previous audio stream before binding MIDI").
tl::expected<void, std::string> bind_midi_scheduler(MidiInputSession& session,
                                                    MidiSchedulerBinding binding);
void unbind_midi_scheduler(MidiInputSession& session, std::string_view text);
void connect_midi_input_port(MidiInputSession& session, const MidiPortRequest& request,
                             bool audio_running);
void disconnect_midi_input(MidiInputSession& session, std::string_view text);
void open_pending_midi_connection(MidiInputSession& session);
void handle_midi_port_lost(MidiInputSession& session);
// One pass of delivery with the host clock read per message.
tl::expected<void, std::string> pump_midi_input_ring(MidiInputSession& session,
                                                     std::uint64_t max_messages);
// The same with the caller's current instant.
tl::expected<void, std::string> pump_midi_input_ring_direct(MidiInputSession& session,
                                                            base::HostInstant now,
                                                            std::uint64_t max_messages);
void close_midi_input_session(MidiInputSession& session);
MidiInputStatus snapshot_midi_input_status(const MidiInputSession& session);

// Advances the release once as far as it goes: true when no release is under
// way (Idle), false while one waits, or the error text.
tl::expected<bool, std::string> advance_midi_release(MidiSchedulerBinding& binding);

}  // namespace veltrane::engine
