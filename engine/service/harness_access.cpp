/*
 * Lets a harness stand in for the engine worker by reading and writing the slots the client uses.
 * Session state, publications and observation records pass through as whole values. Clock changes
 * take two routes: one takes the change and later settles it, the other reads it and leaves it
 * pending until its completion is stored. Queued engine commands come from the harness's own
 * receiving end of the channel.
 */
#include "engine/service/harness_access.hpp"

#include <utility>

#include "engine/session/midi_records.hpp"
#include "engine/session/musical_time.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {

void harness_set_routing_echo(EngineHarnessSession& harness, MidiRoutingBytes routing) {
  // The first byte is cast straight to the mode, so it has to be a valid mode value; the other two
  // fill the remaining fields in declaration order.
  auto status = harness.shared->midi_status.lock();
  status->routing = MidiRouting{static_cast<MidiRoutingMode>(routing[0]), routing[1], routing[2]};
}

PlaybackSessionState snapshot_harness_session_state(EngineHarnessSession& harness) {
  return harness.shared->session.copy();
}

void store_harness_session_state(EngineHarnessSession& harness, PlaybackSessionState state) {
  harness.shared->session.store(std::move(state));
}

// Changes one field under the lock and keeps the rest, whereas storing a whole state would
// overwrite whatever changed since it was copied.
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

// Clears only the flag. The change and its request number stay behind, because
// harness_apply_clock_change needs them to recognise the completion.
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

// Reading changes nothing, so repeated calls return the same request until it settles. A change
// already taken through harness_take_clock_change is not seen here, since its flag is down.
std::optional<HarnessClockRequest> take_session_request(EngineHarnessSession& harness) {
  auto clock = harness.shared->clock_settings.lock();
  if (!clock->pending || !clock->pending_change) return std::nullopt;
  return HarnessClockRequest{*clock->pending_change, clock->pending_request};
}

// Does not raise the pending flag first, so it belongs with take_session_request, which leaves
// that flag set.
void store_session_outbox(EngineHarnessSession& harness, const MusicalTimeCompletion& completion) {
  auto clock = harness.shared->clock_settings.lock();
  complete_session_musical_time(*clock, completion);
}

// Received commands leave the channel, so a second call returns only what was queued since.
std::vector<synth::EngineCommand> drain_harness_commands(EngineHarnessSession& harness) {
  std::vector<synth::EngineCommand> commands;
  while (std::optional<synth::EngineCommand> command =
             harness.receivers.live_commands.try_receive()) {
    commands.push_back(std::move(*command));
  }
  return commands;
}

PlaybackSessionState read_session_clock_state(EngineHarnessSession& harness) {
  PlaybackSessionState state = harness.shared->session.copy();
  // Never both locks at once, as the client's snapshot does.
  state.clock_settings = clone_session_musical_clock(*harness.shared->clock_settings.lock());
  return state;
}

// Publications that start audio are dropped by the client while this is false, so set it before
// expecting one in the slot.
void harness_set_audio_requested(EngineHarnessSession& harness, bool requested) {
  harness.shared->audio_requested.store(requested, std::memory_order_release);
}

}  // namespace veltrane::engine
