#include "engine/service/harness_access.hpp"

#include <utility>

#include "engine/session/midi_records.hpp"
#include "engine/session/musical_time.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {

void harness_set_routing_echo(EngineHarnessSession& harness, MidiRoutingBytes routing) {
  auto status = harness.shared->midi_status.lock();
  status->routing = MidiRouting{static_cast<MidiRoutingMode>(routing[0]), routing[1], routing[2]};
}

PlaybackSessionState snapshot_harness_session_state(EngineHarnessSession& harness) {
  return harness.shared->session.copy();
}

void store_harness_session_state(EngineHarnessSession& harness, PlaybackSessionState state) {
  harness.shared->session.store(std::move(state));
}

void harness_set_document_revision(EngineHarnessSession& harness, std::uint64_t revision) {
  harness.shared->session.lock()->document_revision = revision;
}

std::optional<PublishedSession> harness_take_published_document(EngineHarnessSession& harness) {
  return harness.shared->published_document.take();
}

void harness_store_published_document(EngineHarnessSession& harness,
                                      std::optional<PublishedSession> document) {
  harness.shared->published_document.store(std::move(document));
}

std::shared_ptr<PendingReplay> harness_take_pending_replay(EngineHarnessSession& harness) {
  return harness.shared->pending_replay.take();
}

SessionMusicalClock harness_clone_clock_settings(EngineHarnessSession& harness) {
  auto clock = harness.shared->clock_settings.lock();
  return clone_session_musical_clock(*clock);
}

std::optional<synth::MusicalTime> harness_take_clock_change(EngineHarnessSession& harness) {
  auto clock = harness.shared->clock_settings.lock();
  if (!clock->pending) return std::nullopt;
  clock->pending = false;
  return clock->pending_change;
}

void harness_apply_clock_change(EngineHarnessSession& harness,
                                const MusicalTimeCompletion& completion) {
  auto clock = harness.shared->clock_settings.lock();
  // A change taken by the harness is still outstanding until it settles.
  if (clock->pending_change && completion.request_id == clock->pending_request) {
    clock->pending = true;
  }
  complete_session_musical_time(*clock, completion);
}

std::optional<ObservationTarget> harness_clone_observation_source(EngineHarnessSession& harness) {
  return harness.shared->observation_source.copy();
}

std::optional<ObservedOutput> harness_clone_observed_output(EngineHarnessSession& harness) {
  return harness.shared->observed_output.copy();
}

void harness_store_observed_output(EngineHarnessSession& harness,
                                   std::optional<ObservedOutput> record) {
  harness.shared->observed_output.store(std::move(record));
}

ObservationSnapshot harness_clone_observation(EngineHarnessSession& harness) {
  return harness.shared->observation.copy();
}

void harness_store_observation(EngineHarnessSession& harness, ObservationSnapshot snapshot) {
  harness.shared->observation.store(std::move(snapshot));
}

void harness_store_live_channel(EngineHarnessSession& harness,
                                std::shared_ptr<const AcceptedAudioSound> channel) {
  harness.shared->live_channel.store(std::move(channel));
}

}  // namespace veltrane::engine
