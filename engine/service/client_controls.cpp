// Live input, MIDI requests and routing, the musical clock and observation:
// the changes the interface makes to a running playback session.
#include <utility>

#include "engine/service/engine_client.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/control_graph.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {
namespace {

// Only the member-count error carries the two zone figures along; it leaves the switch so that the
// function ends in a return on every path.
EngineRefusal routing_refusal(const MidiRoutingError& error) {
  switch (error.kind) {
    case MidiRoutingErrorKind::ChannelOutOfRange:
      return {EngineRefusalKind::MidiChannelOutOfRange};
    case MidiRoutingErrorKind::MpeMembersOutOfRange:
      break;
  }
  return {EngineRefusalKind::MpeMembersOutOfRange, error.lower, error.upper};
}

EngineRefusal clock_refusal(synth::MusicalClockError error) {
  switch (error) {
    case synth::MusicalClockError::PositionOutOfRange:
      return {EngineRefusalKind::PositionOutOfRange};
    case synth::MusicalClockError::TempoOutOfRange:
      break;
  }
  return {EngineRefusalKind::TempoOutOfRange};
}

}  // namespace

// True means queued, not yet handled. Without a sender, or with a full or closed channel, the
// result is false and the request is gone, as it was taken by value.
bool EngineClient::send_midi_request(MidiPortRequest request) const {
  if (!service_->midi_request_sender) return false;
  return service_->midi_request_sender.try_send(std::move(request)) == ChannelSendResult::Sent;
}

MidiInputStatus EngineClient::snapshot_routing() const { return shared().midi_status.copy(); }

// The routing is validated before the busy check, so an invalid one gets its own refusal even
// while audio is in use.
tl::expected<void, EngineRefusal> EngineClient::set_midi_routing(const MidiRouting& routing) const {
  if (auto error = midi_routing_error(routing)) return tl::unexpected(routing_refusal(*error));
  EngineServiceShared& shared = this->shared();
  // A set request flag already settles the answer, so the session lock is taken only when it is
  // clear.
  bool busy = shared.audio_requested.load(std::memory_order_acquire);
  if (!busy) {
    const auto session = shared.session.lock();
    busy = session->audio_running || session->transition_pending;
  }
  if (busy) return tl::unexpected(EngineRefusal{EngineRefusalKind::AudioInUse});
  shared.midi_routing.store(midi_routing_bytes(routing));
  return {};
}

tl::expected<void, EngineRefusal> EngineClient::set_session_musical_clock(
    std::optional<double> quarter_notes, std::optional<double> tempo_bpm,
    std::optional<bool> running) const {
  MusicalTime change{quarter_notes, tempo_bpm, false};
  if (auto error = musical_time_error(change)) return tl::unexpected(clock_refusal(*error));
  EngineServiceShared& shared = this->shared();
  // The session guard is held to the end, so the state checked here is still the one the clock
  // request is made under. The clock lock is taken inside it; code needing both must keep that
  // order.
  const auto session = shared.session.lock();
  if (session->transition_pending) {
    return tl::unexpected(EngineRefusal{EngineRefusalKind::SessionInTransition});
  }
  if (session->replay_active) {
    return tl::unexpected(EngineRefusal{EngineRefusalKind::ReplayActive});
  }
  // Taken after the refusals above, so those do not use up a request identity.
  const auto identity = take_request_identity(shared);
  if (!identity)
    return tl::unexpected(EngineRefusal{EngineRefusalKind::RequestIdentitiesExhausted});
  const auto clock = shared.clock_settings.lock();
  // Replaces the placeholder `false` from above. With `running` empty and the clock playing, the
  // change carries true, so a tempo change alone does not stop it.
  change.playing = running.value_or(clock->playing);
  if (!request_session_musical_time(*clock, *identity, change, session->audio_running)) {
    // The change was checked above: only the previous one can be in its way.
    return tl::unexpected(EngineRefusal{EngineRefusalKind::ClockChangePending});
  }
  return {};
}

void EngineClient::set_observation_source(std::optional<ObservationTarget> source) const {
  {
    const auto slot = shared().observation_source.lock();
    if (*slot == source) return;
    // Swapping leaves the old value in the parameter, which outlives the inner scope and its
    // guard.
    std::swap(*slot, source);
  }
  // The replaced source (and its document) goes after the lock.
}

// Without an active replay only clearing has an effect; a selection is dropped silently. During a
// replay both need the revision currently observed: with 8 in the observation, a call naming 7
// changes nothing.
void EngineClient::select_observed_output(std::uint64_t document_revision,
                                          std::optional<ObservedOutput> selection) const {
  EngineServiceShared& shared = this->shared();
  // The guard is a temporary that ends with this statement, so the session lock is not held while
  // the observation is locked below.
  const bool replay_active = shared.session.lock()->replay_active;
  if (!replay_active) {
    if (!selection) shared.observed_output.store(std::nullopt);
    return;
  }
  const std::optional<ObservationReplayPart> replay = shared.observation.lock()->replay;
  if (!replay || replay->document_revision != document_revision) return;
  // Overrides whatever revision the caller left in the selection with the one just matched.
  if (selection) selection->document_revision = document_revision;
  shared.observed_output.store(std::move(selection));
}

ObservationSnapshot EngineClient::snapshot_observation() const {
  return shared().observation.copy();
}

// Works on its own copy of the shared pointer, so the sound cannot vanish between the null check
// and the read.
ObservedDocument EngineClient::live_sound_document() const {
  const std::shared_ptr<const AcceptedAudioSound> channel = shared().live_channel.copy();
  return channel ? channel->document : nullptr;
}

// Returns true when no audio is requested, although the event is then discarded; false means the
// queue was full or closed.
bool EngineClient::push_live_input_event(const synth::EngineCommand& command) const {
  if (!shared().audio_requested.load(std::memory_order_acquire)) return true;
  if (service_->live_command_sender.try_send(synth::EngineCommand(command)) ==
      ChannelSendResult::Sent) {
    shared().pass_wake.notify();
    return true;
  }
  // The event is lost at this point, so a release is requested in its place.
  shared().release_requested.store(true, std::memory_order_release);
  return false;
}

// Sets a flag and needs no queue space, so it also works while the live command queue is full.
void EngineClient::request_release() const {
  shared().release_requested.store(true, std::memory_order_release);
}

}  // namespace veltrane::engine
