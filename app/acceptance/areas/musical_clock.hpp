// The musical clock fixture: the clock panel of the real interface drives a
// native engine through the engine service exactly as a literal list of
// engine commands drives an oracle engine that renders one frame at a time.
// The application runs headless on a service without a worker thread; the
// clock session below plays the worker's part: it takes the clock changes
// and keyboard notes the application queues, stamps them at the frames
// rendered so far, hands them to the native engine's schedule and reports
// the clock back. Both engines come from one scene and must agree bit for
// bit after every block.
//
// Everything runs on the caller's thread; no device, no window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/recording/command_recorder.hpp"
#include "core/synth/engine/recording/recorded_take.hpp"
#include "core/synth/engine/schedule/command_scheduler.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "engine/recording/recording_collection.hpp"
#include "engine/session/musical_time.hpp"

namespace veltrane::engine {
struct EngineHarnessSession;
}

namespace veltrane::app {

inline constexpr std::string_view kClockInitialLostText =
    "Initial actual clock widgets lost their exact values";
inline constexpr std::string_view kClockPauseMovedText = "Pause changed the held musical position";
inline constexpr std::string_view kClockFinalDiffersText =
    "Final native clock, completion or untouched sound differs";
inline constexpr std::string_view kClockRetainedText = "Clock retained a request after final flush";
inline constexpr std::string_view kClockTraceText =
    "Actual native command trace differs from the literal oracle or is silent";
inline constexpr std::string_view kClockPcmText =
    "Native clock widgets and literal one-sample metadata oracle produce different PCM";
inline constexpr std::string_view kClockSourceDeviceName = "Device-free clock source";

// The initial clock the panel sets: -4.25 quarter notes at
// 137.12500000000003 BPM (the double just above 137.125), playing.
inline constexpr double kClockInitialQuarters = -4.25;
inline constexpr double kClockInitialTempo = 137.12500000000003;

struct MusicalClockFixture {
  synth::PerformanceProject project;
  synth::MusicalTime initial;
  synth::MusicalTime final;
  // Interleaved left, right: the native engine's and the oracle's.
  std::vector<float> performance;
  std::vector<float> reference;
};

// One expected engine command: the frame it takes effect at (the frames
// rendered when it was pushed) and its place in the list.
struct LiteralClockCommand {
  synth::EngineCommand command;
  std::uint64_t frame = 0;
  std::uint64_t order = 0;
};

// The harness form of the playback session: the native engine with its
// schedule, the recording of what it applies, the oracle engine with the
// literal list, and both captures. The fixture keeps it behind a pointer
// for the whole run.
struct ClockSession {
  engine::EngineHarnessSession* service = nullptr;
  std::shared_ptr<const synth::ColdScene> scene;
  synth::SynthEngine native;
  synth::SynthEngine oracle;
  synth::ScheduleChannel channel;
  std::optional<synth::RecorderWriter> recorder;
  std::optional<engine::RecordingCollection> collection;
  // The clock change handed to the native engine and not yet settled.
  engine::MusicalTimeRequest clock_request;
  std::uint64_t handed_request = 0;
  std::vector<LiteralClockCommand> literal;
  std::size_t literal_next = 0;
  std::uint64_t frames = 0;
  std::vector<float> native_pcm;
  std::vector<float> oracle_pcm;
  // Test seam: frames by which the native path delivers a clock change
  // late. Always 0 in the fixture.
  std::uint64_t clock_delay_frames = 0;
};

// Both engines from `scene`, a 1024-entry schedule, a replacement recording
// (4096 snapshots, 64 MiB), a command recorder of 4096 records and a
// 256-entry observation stream; the error's text otherwise.
tl::expected<std::unique_ptr<ClockSession>, std::string> open_clock_session(
    engine::EngineHarnessSession& service, std::shared_ptr<const synth::ColdScene> scene);

void push_literal_clock_command(ClockSession& session, synth::EngineCommand command);
tl::expected<void, std::string> render_native_and_oracle(ClockSession& session, std::uint64_t n);
tl::expected<void, std::string> pump_clock_session(ClockSession& session);
void publish_clock_session_state(ClockSession& session, std::uint32_t rate);

// The clock change the session still holds, if any; a completion that came
// back as a failure is its text.
std::optional<synth::MusicalTime> take_pending_clock_request(ClockSession& session);
// The settled outcome of the held clock change, if it has one now.
std::optional<engine::MusicalTimeCompletion> poll_session_outbox(ClockSession& session);

// The native clock's position: anchor plus frames since it at the tempo.
double held_musical_position(const synth::MusicalClockState& clock) noexcept;
// All fields equal, the doubles bit for bit.
bool musical_clock_states_equal(const synth::MusicalClockState& a,
                                const synth::MusicalClockState& b) noexcept;
// Same length, and every command, frame and order number equal.
bool recorded_commands_equal(const std::vector<synth::RecordedCommand>& recorded,
                             const std::vector<LiteralClockCommand>& literal);
// The closing trace check: the recorded list equals the literal one and
// the native output holds a sample that is not zero (NaN counts as not
// zero).
tl::expected<void, std::string> check_clock_trace(
    const std::vector<synth::RecordedCommand>& recorded,
    const std::vector<LiteralClockCommand>& literal, const std::vector<float>& native_pcm);

struct MusicalClockOptions {
  std::uint64_t clock_delay_frames = 0;
};

// `quality` is 0, 1 or 2 for X1, X2, X4.
tl::expected<MusicalClockFixture, std::string> musical_clock_fixture(
    std::uint32_t rate, std::uint8_t quality, const MusicalClockOptions& options = {});

}  // namespace veltrane::app
