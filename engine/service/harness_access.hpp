// Lock-guarded access to the service slots for the acceptance harness, which
// plays the worker's part itself. Each accessor holds one slot lock while it
// copies, takes or replaces one whole value; none waits or calls audio code.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/synth/musical_clock/musical_clock.hpp"
#include "engine/service/internal/engine_service_shared.hpp"

namespace veltrane::engine {

struct MusicalTimeCompletion;

void harness_set_routing_echo(EngineHarnessSession& harness, MidiRoutingBytes routing);
PlaybackSessionState snapshot_harness_session_state(EngineHarnessSession& harness);
void store_harness_session_state(EngineHarnessSession& harness, PlaybackSessionState state);
void harness_set_document_revision(EngineHarnessSession& harness, std::uint64_t revision);
std::optional<PublishedSession> harness_take_published_document(EngineHarnessSession& harness);
void harness_store_published_document(EngineHarnessSession& harness,
                                      std::optional<PublishedSession> document);
std::shared_ptr<PendingReplay> harness_take_pending_replay(EngineHarnessSession& harness);
SessionMusicalClock harness_clone_clock_settings(EngineHarnessSession& harness);
std::optional<synth::MusicalTime> harness_take_clock_change(EngineHarnessSession& harness);
void harness_apply_clock_change(EngineHarnessSession& harness,
                                const MusicalTimeCompletion& completion);
std::optional<ObservationTarget> harness_clone_observation_source(EngineHarnessSession& harness);
std::optional<ObservedOutput> harness_clone_observed_output(EngineHarnessSession& harness);
void harness_store_observed_output(EngineHarnessSession& harness,
                                   std::optional<ObservedOutput> record);
ObservationSnapshot harness_clone_observation(EngineHarnessSession& harness);
void harness_store_observation(EngineHarnessSession& harness, ObservationSnapshot snapshot);
void harness_store_live_channel(EngineHarnessSession& harness,
                                std::shared_ptr<const AcceptedAudioSound> channel);

// The clock session a harness runs in place of the worker's native session.
// A clock change the application asked for while audio runs waits in the
// clock settings as pending until its completion is stored back; the
// harness reads it without taking it, so the application keeps refusing a
// second change meanwhile, exactly as with the worker.
struct HarnessClockRequest {
  synth::MusicalTime change;
  std::uint64_t request_id = 0;
};
std::optional<HarnessClockRequest> take_session_request(EngineHarnessSession& harness);
// Settles the pending change the completion names (a stale one is ignored).
void store_session_outbox(EngineHarnessSession& harness, const MusicalTimeCompletion& completion);
// Every engine command the application queued, in order, without waiting.
std::vector<synth::EngineCommand> drain_harness_commands(EngineHarnessSession& harness);
// The published session with the clock settings of this moment laid over it.
PlaybackSessionState read_session_clock_state(EngineHarnessSession& harness);
// What the worker sets when the application starts audio: live input is
// sent on from then on.
void harness_set_audio_requested(EngineHarnessSession& harness, bool requested);

}  // namespace veltrane::engine
