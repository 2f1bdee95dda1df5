// The MIDI acceptance area. The create run sets the MIDI routing in the
// headless program's MIDI window and waits for the engine service to take
// it, then plays a fixed script of byte packets (split messages, running
// status, MPE zone configuration, same-pitch notes, sustain, bend, pressure,
// timbre) through a simulated port into an engine it renders itself, beside
// a held computer-keyboard note; it disconnects MIDI without releasing that
// note, and proves the live render, cut at 511 frames and at every step,
// equal to the recorded take's replay in fixed blocks. The replay, in a
// later process, proves the stored PCM and project bytes from the folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "app/acceptance/acceptance_error.hpp"
#include "core/json/value.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/midi/timed_midi_scheduling.hpp"
#include "core/synth/engine/recording/command_recorder.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/session/musical_time.hpp"

namespace veltrane::app {

inline constexpr std::string_view kMidiModeText = "expected mpe-dual, mpe-await or channel-6";
inline constexpr std::string_view kMidiQualityText = "invalid quality";
inline constexpr std::string_view kMidiRoutingNotAppliedText = "MIDI widgets did not apply ";
inline constexpr std::string_view kMidiPedalText =
    "Pedal ownership leaked across zones or lost same-pitch identities";
inline constexpr std::string_view kMidiPedalReleaseText =
    "Pedal release did not leave exactly the independent keyboard note";
inline constexpr std::string_view kMidiDisconnectText =
    "Disconnect failed to isolate MIDI from the held computer key";
inline constexpr std::string_view kMidiRetainedText =
    "Non-finite PCM or retained notes after release";
inline constexpr std::string_view kMidiRaggedText = "Ragged portable MIDI replay differs";
inline constexpr std::string_view kMidiArtifactText = "Artifact hash differs";
inline constexpr std::string_view kMidiReplayDiffersText = "Fresh-process MIDI replay differs";

// One step of the script: its time from the run's start and its packets,
// each a byte string read with running status.
struct MidiScriptStep {
  std::uint64_t milliseconds = 0;
  std::vector<std::vector<std::uint8_t>> packets;
};

// The four steps of `mode`'s script: "channel-6"'s, or the MPE script for
// any other text.
std::vector<MidiScriptStep> midi_acceptance_script(std::string_view mode);
// The packet delivered at 500 ms, after the pedal's release.
std::vector<std::uint8_t> midi_acceptance_late_packet(std::string_view mode);

// Renders the engine through the bundle's schedule, recorded, until the
// schedule reaches `target`, in chunks of min(target - position, 511)
// frames, appending each chunk to `pcm` as (left, right) pairs. A target at
// or below the position renders nothing; a render error is its text.
tl::expected<void, std::string> render_engine_until_frame(synth::SynthEngine& engine,
                                                          synth::TimedMidiScheduler& bundle,
                                                          synth::RecorderWriter& recorder,
                                                          std::vector<float>& pcm,
                                                          std::uint64_t target);

// The fixture patch: the built-in warm poly at the quality (0, 1, 2 for
// X1, X2, X4), its voices released in 5 ms.
synth::Patch midi_acceptance_patch(std::uint8_t quality);

// Where a test reaches into a create run to force a fault; an empty field
// leaves the run as it is.
struct MidiAreaSeams {
  // Called each time the live render has been brought to a frame (the
  // frame it reached); the commands returned are submitted at that frame.
  std::function<std::vector<synth::EngineCommand>(std::uint64_t frame)> after_render;
  // What the routing wait reads of the routing the service published.
  std::function<engine::MidiRouting(const engine::MidiRouting& published)> published_routing;
  // The routing wait's clock; the steady clock when empty.
  std::function<std::chrono::steady_clock::time_point()> routing_clock;
};

// What the script leaves: the project of the recorded take, the live PCM
// (interleaved stereo, one second) and the commands drained.
struct MidiScriptRun {
  synth::PerformanceProject project;
  std::vector<float> pcm;
  std::uint64_t commands = 0;
};

// The harness part of the create run on this thread: the engine built for
// `mode`'s routing, the script played through a simulated port beside the
// held computer key, the disconnect, and the take; every check of the
// voices, the release and the final silence on the way.
tl::expected<MidiScriptRun, acceptance::AcceptanceError> play_midi_acceptance_script(
    const synth::Patch& patch, std::string_view mode, std::uint32_t rate,
    const MidiAreaSeams& seams = {});

// Each returns the record it wrote; nothing is printed.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_midi_create(
    const std::filesystem::path& folder, std::string_view mode, std::uint32_t rate,
    std::string_view quality, const MidiAreaSeams& seams = {});
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_midi_replay(
    const std::filesystem::path& folder);

}  // namespace veltrane::app
