// One session of a plug-in instance: everything the audio thread needs to
// render one document with one set of host bindings at one processing
// setup. The control side builds it whole; once installed, the audio thread
// alone uses it until it goes back to the control side to be freed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/storage/synthesis_budget.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/observation/output_observation.hpp"
#include "core/synth/engine/replacement/mapping_track.hpp"
#include "core/synth_host/host_state/live_control.hpp"
#include "core/synth_host/host_state/prepare.hpp"
#include "core/synth_host/host_state/transport.hpp"
#include "core/synth_host/runtime/block_validation.hpp"
#include "core/synth_host/runtime/channel_damper.hpp"
#include "core/synth_host/runtime/held_notes.hpp"
#include "core/synth_host/runtime/live_mirror.hpp"

namespace veltrane::synth_host {

inline constexpr std::uint64_t kMaximumHostBlock = 1048576;
inline constexpr std::uint32_t kCaptureProbeSlots = 16;
inline constexpr std::uint32_t kCaptureIntervalUs = 10000;
// The runtime's own latency in frames, before the output effects'. Every
// instrument quicker than this is delayed to it, so the host sees one fixed
// latency whatever the sound.
inline constexpr std::uint64_t kRuntimeLatencyFrames = 89;

// The runtime's latency for an instrument that is `instrument_latency`
// frames late (finite, 0..=65536): 89 when the instrument can be delayed to
// it, else the first whole frame count it can be delayed to (a fractional
// delay needs at least 32 frames for its interpolation kernel).
std::uint64_t runtime_latency_frames(float instrument_latency);

struct ProcessingSetup {
  std::uint64_t max_block = 2048;
  float sample_rate = 48000.0f;
  friend bool operator==(const ProcessingSetup&, const ProcessingSetup&) = default;
};

// Block length 1..=1048576 and a finite rate in 8000..=384000, else
// "invalid host processing setup".
HostResult<ProcessingSetup> processing_setup_validate(std::uint64_t max_block, double sample_rate);

// The session's observation capture: the packets of the editor's probes,
// restarted at the frame the session was installed.
struct SessionCapture {
  synth::ObservationSource source;
  std::uint64_t install_frame = 0;
  std::uint64_t restart_frame = 0;
  bool fed = false;
};

struct Session {
  SlotRecords slots{};
  ChannelControls channels;
  Damper damper;
  SessionRevision revision;
  ProcessingSetup setup;
  synth::SynthEngine engine;
  std::shared_ptr<LiveMirror> mirror;
  ControlRegistry registry;
  HeldNoteTable notes;
  std::unique_ptr<LiveValueTracker> tracker;
  synth::GlobalControlState globals;
  std::optional<SessionCapture> capture;
  // The mapping endpoint of the engine's track 0, by identity.
  std::shared_ptr<synth::MappingTrackShared> track;
  // Delays the engine's output from the instrument's own latency to
  // `latency`, the runtime's.
  synth::LatencyAlignment pad;
  std::uint64_t latency = kRuntimeLatencyFrames;
};

// Delays `n` rendered frames of both channels in place through the
// session's pad; allocation-free.
void session_pad_frames(Session& session, std::span<float> left, std::span<float> right,
                        std::uint64_t n);
// Empties the pad, as a reset silences what the instrument still holds.
void session_pad_clear(Session& session) noexcept;

// A session with the control end of its capture, which the owner keeps.
struct BuiltSession {
  std::unique_ptr<Session> session;
  synth::ObservationHandle observation;
  std::optional<synth::MappingTrack> mapping;
};

// Control side. Builds the engine, the registry's mirror and bank, the held
// notes from the state's channel controls and pedals, and the capture.
HostResult<BuiltSession> session_build(const PreparedHostState& prepared, std::uint64_t max_block,
                                       double sample_rate, SessionRevision revision,
                                       const std::shared_ptr<storage::SynthesisBudget>& budget);

}  // namespace veltrane::synth_host
