// The operations through which the user interface changes the running
// playback session: stopping audio, MIDI port requests and routing, the
// musical clock, the observed signal source and output, the copies of the
// records it draws, and live keyboard input. Each answers at once and leaves
// the work to the engine worker; none waits for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "core/synth/engine/commands/engine_command.hpp"
#include "engine/session/midi_records.hpp"
#include "engine/session/musical_time.hpp"
#include "engine/session/observation_records.hpp"

namespace veltrane::sound {
class SealedSoundDocument;
}

namespace veltrane::engine {

struct EngineServiceShared;
class EngineServiceHandles;

// Stops audio for a replaced sound: a session that runs, opens or replays is
// asked to finish ("Finishing audio session"); otherwise the state returns
// to its initial value at once.
void finish_audio_session(EngineServiceHandles& service, sound::SealedSoundDocument document,
                          std::uint64_t revision);

// Queues the request unless the channel is full ("MIDI request queue full;
// try again" is the caller's to show).
bool send_midi_request(const EngineServiceHandles& service, MidiPortRequest request);
MidiInputStatus snapshot_session_routing(EngineServiceShared& shared);
// Checked first, then refused while audio is requested, running or in
// transition ("Stop audio before changing MIDI routing").
tl::expected<void, std::string> set_midi_routing(EngineServiceShared& shared,
                                                 const MidiRouting& routing);
// Keeps the clock's playing state; a position or tempo out of range is
// refused before anything changes.
tl::expected<void, std::string> set_session_musical_clock(EngineServiceShared& shared,
                                                          std::optional<double> quarter_notes,
                                                          std::optional<double> tempo_bpm);
// The source names its sound document; none clears it.
void set_observation_source(EngineServiceShared& shared, std::optional<ObservationTarget> source);
// Only a replay observing `document_revision` takes a selection; a clear
// empties the slot whenever no replay runs.
void select_observed_output(EngineServiceShared& shared, std::uint64_t document_revision,
                            std::optional<ObservedOutput> selection);
ObservationSnapshot snapshot_playback_observation(EngineServiceShared& shared);
// True without sending while no audio is requested. A full channel sets
// release requested and returns false ("Input queue full; releasing held
// notes" is the caller's to show).
bool push_live_input_event(const EngineServiceHandles& service,
                           const synth::EngineCommand& command);

}  // namespace veltrane::engine
