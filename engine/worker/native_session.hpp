// The native session: everything live audio needs while the program plays
// the current sound through the audio device (the sealed sound, the engine
// built for it, the running output, the live command path, the readers of
// observation, diagnostics and the output scope, the clock request slot).
// Only the engine worker touches one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <variant>

#include "core/audio_device/clock/frame_clock.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/schedule/schedule_channel.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/control_graph.hpp"
#include "engine/session/musical_time.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {

class NativeSession;
struct NativeSessionDeleter {
  void operator()(NativeSession* session) const noexcept;
};
using NativeSessionPtr = std::unique_ptr<NativeSession, NativeSessionDeleter>;

inline constexpr std::uint64_t kNativeBlockFrames = 512;
inline constexpr std::uint64_t kNativeAheadBlocks = 2;
inline constexpr std::uint32_t kNativeBufferFrames = 512;
inline constexpr std::uint64_t kRecordedCommandCapacity = 16384;
inline constexpr std::uint64_t kRecordedStructureCapacity = 4096;
inline constexpr std::uint64_t kSnapshotByteBudget = 67108864;

struct MidiSchedulingWindow {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  std::uint64_t packet_age_seconds = 0;
  std::uint32_t packet_age_nanoseconds = 250000000;
  bool first_flag = false;
  bool second_flag = true;
  friend bool operator==(const MidiSchedulingWindow&, const MidiSchedulingWindow&) = default;
};

// The window during which MIDI input is scheduled ahead of the audio: the
// frames of the render-ahead blocks plus one more block, then 2 ms.
tl::expected<MidiSchedulingWindow, std::string> compute_midi_scheduling_window(
    std::uint64_t block_frames, std::uint64_t ahead_blocks, std::uint32_t sample_rate);

// One record of the diagnostic reader as the session keeps it.
struct RenderDiagnostic {
  std::optional<synth::SourceFault> failure;
  std::uint64_t start_frame = 0;
  std::uint64_t rendered = 0;
  std::uint64_t requested = 0;
  std::uint64_t sequence = 0;
};

// The stop text of a diagnostic: where the source stopped, then its fault.
std::string diagnostic_stop_text(const RenderDiagnostic& diagnostic);

// Keeps the newest of up to eight waiting records above `held`'s sequence;
// reports it only when the publication word says it is the latest.
std::optional<RenderDiagnostic> choose_newest_diagnostic(std::span<const RenderDiagnostic> pending,
                                                         std::optional<std::uint64_t> held_sequence,
                                                         std::uint64_t published_word);

tl::expected<NativeSessionPtr, std::string> open_native_session(
    PublishedSession document, const MidiRouting& routing, bool record,
    const SessionMusicalClock& clock, std::shared_ptr<storage::SynthesisBudget> pool,
    const EngineOutputChoice& output);

struct NativeSessionStop {
  std::string text;
};
// A clock completion (or none) while the session runs on, or a stop.
using NativePoll = std::variant<std::optional<MusicalTimeCompletion>, NativeSessionStop>;
NativePoll poll_native_session(NativeSession& session);

// Sends a newly published document (one with `start_audio`) to the running
// engine through the control graph. Nothing: taken. A document: handed back
// unchanged (with what was prepared for it) because the graph is busy, to
// be offered again. A text: the session fails with it.
tl::expected<std::optional<PublishedSession>, std::string> apply_published_document(
    NativeSession& session, PublishedSession published);

PlaybackSessionState describe_native_session(NativeSession& session);
std::shared_ptr<const AcceptedAudioSound> native_effect_channel(const NativeSession& session);
void refresh_native_observation(NativeSession& session,
                                const std::optional<ObservationTarget>& source);
ObservationSnapshot native_observation_snapshot(const NativeSession& session);

// What MIDI input needs to schedule into the session: the output's frame
// clock, the session's schedule and the scheduling window.
struct NativeMidiTiming {
  audio_device::FrameClockObserver clock;
  synth::ScheduleProducer producer;
  MidiSchedulingWindow window;
};
// "Audio frame clock unavailable" when the output has no frame clock.
tl::expected<NativeMidiTiming, std::string> native_session_midi_timing(NativeSession& session);

// Hands a clock change to the session's request slot.
tl::expected<void, std::string> accept_native_musical_time(NativeSession& session,
                                                           const MusicalTime& change,
                                                           std::uint64_t request_id);

enum class CommandSend : std::uint8_t { Sent, TryAgain };
// Sends every command at once as one untracked batch; a full queue or a busy
// producer asks to try again, any other refusal is its text.
tl::expected<CommandSend, std::string> send_native_commands(
    NativeSession& session, std::span<const synth::EngineCommand> commands);

// The producer the session's commands go through (measurements and tests
// follow a tracked command through it).
synth::ScheduleProducer& native_session_commands(NativeSession& session);
// The session's record of what it plays and what is outstanding (tests
// follow an edit's receipt or replacement through it).
const ControlGraph& native_session_control_graph(const NativeSession& session);

struct NativeSessionClosed {
  SessionNotice notice;
  std::optional<MusicalTimeCompletion> clock;
};
NativeSessionClosed close_native_session(NativeSessionPtr session);

}  // namespace veltrane::engine
