// The control-side record of what the running audio session plays: the
// effect document, the patch, the tracks every patch change addresses, and
// each change sent towards the audio thread but not yet confirmed (tracked
// command batches, a published effect replacement, a published track
// replacement). It follows each change until the audio thread confirms or
// refuses it, commits what was confirmed and keeps one status line.
//
// Also the engine descriptions of a sound for a fresh engine.
//
// One thread at a time; the record holds no lock.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/engine/effects/effect_controls.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/handoff/effect_handoff.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"
#include "core/synth/engine/schedule/schedule_channel.hpp"
#include "core/synth/project/recording/replacement_recording.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "engine/session/command_targets.hpp"
#include "engine/session/musical_time.hpp"

namespace veltrane::sound {
class SealedSoundDocument;
}

namespace veltrane::engine {

// The unit that is submitted; handed back whole when it cannot be taken now.
struct ControlGraphSound {
  fx::EffectDocument effects;
  synth::SharedProgram patch;
  // Shown in refusal texts.
  std::uint64_t design = 0;
  // Stamped into every replacement prepared for this sound (an effect
  // replacement carries it as its request tag); what comes back from the
  // audio thread is matched against it.
  std::uint64_t generation = 0;
  // Kept from an earlier attempt.
  std::unique_ptr<synth::EffectReplacement> prepared_effects;
  std::unique_ptr<synth::PreparedReplacement> prepared_tracks;
  std::uint64_t carried = 0;
};

// The running engine's track replacement ends. The mailbox that takes
// prepared groups also returns the groups the audio thread let go of.
struct ControlGraphEngineHandles {
  synth::ReplacementProducer track_mailbox;
  // The generation installed on each track.
  std::shared_ptr<const synth::EngineTelemetry> engine_identity;
};

// The installed generation of every track of the engine.
std::vector<std::uint64_t> installed_track_generations(const synth::EngineTelemetry& identity);

// The graph of a recording session: the session's replacement recording.
// Every replacement prepared for a bound graph is kept there as a snapshot,
// so that the ones the engine commits replay with the take; a replacement
// the engine installed unrecorded would leave a gap in it.
using SessionGraphBinding = synth::SharedReplacementRecording;

// Whether a prepared replacement was recorded in `binding`.
bool recorded_in_binding(const synth::StampedSnapshot& recording,
                         const SessionGraphBinding& binding);

struct PendingTrackReplacement {
  ControlGraphSound sound;
  std::vector<TrackTarget> targets;
  // The published group, recognised by its address when it comes back.
  const synth::PreparedReplacement* group = nullptr;
};

struct ControlGraph {
  fx::EffectDocument effects;
  std::vector<std::uint64_t> tracks;
  std::deque<synth::CommandReceipt> receipts;
  std::optional<ControlGraphSound> pending_effects;
  std::optional<ControlGraphSound> queued_sound;
  std::optional<PendingTrackReplacement> pending_tracks;
  // With `pending_tracks`: the new program is rebound onto the running one
  // (true) or installed fresh for new notes only (false).
  bool live_routes = false;
  // The last refusal; shown instead of the progress texts until cleared.
  std::optional<std::string> status;
  synth::ScheduleProducer commands;
  ControlGraphEngineHandles engine;
  synth::SharedProgram current_patch;
  synth::SharedProgram installed_patch;
  std::optional<synth::EffectHandoffHandle> effect_channel;
  std::uint64_t design = 0;
  // Set in a recording session: replacements are prepared recorded.
  SessionGraphBinding graph_binding;
  float rate = 48000.0f;
};

// What live edit admission builds on: the graph's running sound.
struct AcceptedAudioSound {
  std::vector<std::uint64_t> tracks;
  std::shared_ptr<const sound::SealedSoundDocument> document;
  synth::EffectHandoffHandle effect_channel;
  synth::SharedProgram installed_patch;
  ControlGraphEngineHandles engine;
  std::uint64_t design = 0;
  SessionGraphBinding graph_binding;
};

// Prepared replacements kept in the sound are dropped.
ControlGraph new_control_graph(synth::ScheduleProducer commands, ControlGraphEngineHandles engine,
                               ControlGraphSound sound, std::vector<std::uint64_t> tracks,
                               float rate);
ControlGraph with_effect_channel(ControlGraph graph, synth::EffectHandoffHandle channel);
ControlGraph with_graph_binding(ControlGraph graph, SessionGraphBinding binding);

// Drops the confirmed receipts from the front. True when none is left
// outstanding; a refused batch or a stopped consumer is an error.
tl::expected<bool, std::string> drain_control_graph_receipts(ControlGraph& graph);

// Sends a sound on the cheapest road: value changes as one tracked command
// batch, an effect topology change through the effect hand-off, anything
// else as a track replacement. Nothing: the sound was taken (a refusal by a
// preparation only sets `status`). A sound: handed back unchanged, to be
// offered again on a later pass (the graph or a channel was busy).
using ControlGraphSubmission = tl::expected<std::optional<ControlGraphSound>, std::string>;
ControlGraphSubmission submit_control_graph_sound(ControlGraph& graph, ControlGraphSound sound);

// The track replacement for `targets`: a continuation of `installed` into
// `next` along `update` when one is given and the running program takes it,
// else `next` compiled fresh for the tracks' next notes. Every member carries
// `request`, the identity of the edit it belongs to. With a binding the
// group is recorded there as well.
synth::ReplacementRecordingResult<std::unique_ptr<synth::PreparedReplacement>> prepare_track_group(
    const synth::ReplacementProducer& mailbox, const synth::SharedProgram& installed,
    const synth::SharedProgram& next, const synth::MappingContinuation* update,
    std::span<const TrackTarget> targets, std::uint64_t request,
    const SessionGraphBinding& binding = nullptr);

// A whole effects setup for the hand-off, tagged with `request`; recorded
// in the binding when one is given.
tl::expected<std::unique_ptr<synth::EffectReplacement>, std::string> prepare_graph_effects(
    const synth::EffectHandoffHandle& channel, std::uint64_t request, const fx::EffectsSetup& setup,
    const SessionGraphBinding& binding);

// One poll step: drains the receipts and collects what the audio thread
// returned, committing installed replacements and recording refusals, then
// submits a sound queued for submission (a handed-back one stays queued).
tl::expected<void, std::string> apply_control_graph_edit(ControlGraph& graph);

// Untracked, all at the scheduler's current position. False when the
// channel is busy and the commands should be offered again.
tl::expected<bool, std::string> send_control_graph_commands(
    ControlGraph& graph, std::span<const synth::EngineCommand> commands);
// The same as one tracked batch whose receipt joins `receipts`; an empty
// list is sent trivially.
tl::expected<bool, std::string> submit_tracked_commands(
    ControlGraph& graph, std::span<const synth::EngineCommand> commands);

bool control_graph_is_settled(const ControlGraph& graph);
std::optional<AcceptedAudioSound> accept_audio_sound_for_graph(const ControlGraph& graph);
std::string describe_control_graph_status(const ControlGraph& graph);

// Equal schema, output and nodes in order, floats of inputs, settings and
// parameters compared by their bits (an echo capacity by value, so that NaN
// never matches).
bool effect_documents_structurally_equal(const fx::EffectDocument& a, const fx::EffectDocument& b);

// Effect parameter targets for the running effects, validated as one batch:
// the setup of the effects they were validated against and the updates.
struct EffectControlBatch {
  fx::EffectsSetup setup;
  std::vector<synth::EffectControlUpdate> updates;
};

// None when the topology differs or no (or more than 256) parameter values
// changed; an invalid batch is the effect control error's text.
tl::expected<std::optional<EffectControlBatch>, std::string> effect_control_batch_for(
    const fx::EffectDocument& graph_effects, const fx::EffectDocument& new_effects);

// Prepares the batch against the channel's running effects and attaches it
// to the group, which must carry no effect part yet. With a binding the
// group's recording is revised to carry the batch (the group must have been
// recorded there); without one the batch travels as it is.
tl::expected<std::unique_ptr<synth::PreparedReplacement>, std::string> attach_effect_control_batch(
    std::unique_ptr<synth::PreparedReplacement> group, const synth::EffectHandoffHandle& channel,
    const EffectControlBatch& batch, const SessionGraphBinding& binding);

// An engine for a sound: its spec, its build configuration and, when MIDI
// input is routed, the MPE layout of its input.
struct EngineDescription {
  synth::EngineSpec spec;
  synth::EngineBuildConfig config;
  std::optional<MpeInputLayout> mpe;
};

// One track playing the patch's modular instrument at gain 1, no effects.
EngineDescription describe_single_track_engine(const synth::SharedProgram& patch);
// With routing enabled the track is repeated on three tracks.
tl::expected<EngineDescription, std::string> describe_sound_engine(
    const synth::SharedProgram& patch, const MidiRouting& routing);
tl::expected<EngineDescription, std::string> describe_sound_engine_with_effects(
    const sound::SealedSoundDocument& sound, const MidiRouting& routing);

// The scene sound of a program under a MIDI routing, track for track the
// engine `describe_sound_engine` gives: one modular source at the default
// voices and gain, repeated on three tracks with the routing's MPE input
// when input is routed. The routing's error text otherwise.
struct RoutedSceneSound {
  synth::SceneTimeline timeline;
  std::vector<synth::MpeInputConfig> mpe_routes;
};
tl::expected<RoutedSceneSound, std::string> build_scene_sound_for_routing(
    const synth::SharedProgram& program, const MidiRouting& routing);

}  // namespace veltrane::engine
