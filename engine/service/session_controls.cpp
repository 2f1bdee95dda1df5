/*
 * Turns user interface actions into writes on the state shared with the engine worker, or into
 * messages on the service's channels. The audio_requested flag and the session record's running,
 * transition and replay fields decide what is allowed at the moment. Setting the musical clock
 * takes the session lock before the clock lock and keeps both until its request is made. MIDI
 * requests and live input are tried once, and the result tells the caller whether the channel took
 * them.
 */
#include "engine/service/session_controls.hpp"

#include <limits>
#include <utility>

#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/service/playback_session.hpp"
#include "engine/service/wake_callback.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {
void finish_audio_session(EngineServiceHandles& service, sound::SealedSoundDocument document,
                          std::uint64_t revision) {
  EngineServiceShared& shared = *service.shared;
  // The flag falls first, whichever branch follows: from here on push_live_input_event accepts
  // input without queueing it.
  shared.audio_requested.store(false, std::memory_order_release);
  shared.pending_replay.store(nullptr);
  bool in_use = false;
  {
    const auto session = shared.session.lock();
    // The flags are read and the outcome is written under one lock, so the record cannot change
    // between the test and the branch. When all three are false there is nothing to close and the
    // state is reset on the spot.
    in_use = session->audio_running || session->transition_pending || session->replay_active;
    if (in_use) {
      shared.session_generation.fetch_add(1, std::memory_order_acq_rel);
      session->transition_pending = true;
      session->status_text = "Finishing audio session";
    } else {
      shared.record_requested.store(false, std::memory_order_release);
      shared.observed_output.store(std::nullopt);
      *session = default_playback_session_state();
    }
  }
  if (in_use) {
    // Without start_audio the publication makes the worker close the session.
    publish_session_state(service, std::move(document), revision, false);
    return;
  }
  shared.published_document.store(std::nullopt);
  invoke_engine_wake_callback(*shared.wake);
}

bool send_midi_request(const EngineServiceHandles& service, MidiPortRequest request) {
  if (!service.midi_request_sender) return false;
  return service.midi_request_sender.try_send(std::move(request)) == ChannelSendResult::Sent;
}

MidiInputStatus snapshot_session_routing(EngineServiceShared& shared) {
  return shared.midi_status.copy();
}

tl::expected<void, std::string> set_midi_routing(EngineServiceShared& shared,
                                                 const MidiRouting& routing) {
  if (auto checked = check_midi_channel(routing); !checked) {
    return tl::unexpected(std::move(checked.error()));
  }
  bool busy = shared.audio_requested.load(std::memory_order_acquire);
  if (!busy) {
    const auto session = shared.session.lock();
    busy = session->audio_running || session->transition_pending;
  }
  if (busy) return tl::unexpected(std::string("Stop audio before changing MIDI routing"));
  shared.midi_routing.store(midi_routing_bytes(routing));
  return {};
}

tl::expected<void, std::string> set_session_musical_clock(EngineServiceShared& shared,
                                                          std::optional<double> quarter_notes,
                                                          std::optional<double> tempo_bpm) {
  MusicalTime change{quarter_notes, tempo_bpm, false};
  // Validated before any lock or identity is taken. The playing field is still a placeholder here
  // and is filled from the clock below.
  if (auto valid = validate_musical_time(change); !valid) {
    return tl::unexpected(std::string(valid.error()));
  }
  const auto session = shared.session.lock();
  if (session->transition_pending) {
    return tl::unexpected(std::string("Wait for the audio session to finish opening or closing"));
  }
  if (session->replay_active) {
    return tl::unexpected(std::string("Stop performance replay before changing its clock"));
  }
  // Taken after the refusals above, so those use up no identity. Both locks last until the return,
  // so audio_running and the clock's playing state cannot change while the request is made.
  const auto identity = take_request_identity(shared);
  if (!identity) return tl::unexpected(std::string("Audio request identities exhausted"));
  const auto clock = shared.clock_settings.lock();
  change.playing = clock->playing;
  return request_session_musical_time(*clock, *identity, change, session->audio_running);
}

void set_observation_source(EngineServiceShared& shared, std::optional<ObservationTarget> source) {
  {
    const auto slot = shared.observation_source.lock();
    if (*slot == source) return;
    std::swap(*slot, source);
  }
  // The replaced source (and its document) goes after the lock.
}

void select_observed_output(EngineServiceShared& shared, std::uint64_t document_revision,
                            std::optional<ObservedOutput> selection) {
  // The temporary lock ends with this statement, so the session lock is not held while the
  // observation lock is taken further down.
  const bool replay_active = shared.session.lock()->replay_active;
  if (!replay_active) {
    if (!selection) shared.observed_output.store(std::nullopt);
    return;
  }
  const std::optional<ObservationReplayPart> replay = shared.observation.lock()->replay;
  if (!replay || replay->document_revision != document_revision) return;
  // The selection is stamped with the revision just matched, whatever it carried before. An empty
  // selection passes through and clears the slot during a replay too.
  if (selection) selection->document_revision = document_revision;
  shared.observed_output.store(std::move(selection));
}

ObservationSnapshot snapshot_playback_observation(EngineServiceShared& shared) {
  return shared.observation.copy();
}

bool push_live_input_event(const EngineServiceHandles& service,
                           const synth::EngineCommand& command) {
  if (!service.shared->audio_requested.load(std::memory_order_acquire)) return true;
  if (service.live_command_sender.try_send(synth::EngineCommand(command)) ==
      ChannelSendResult::Sent) {
    return true;
  }
  // The event was not queued, and a lost note-off would leave its note sounding. The flag asks for
  // held notes to be released instead.
  service.shared->release_requested.store(true, std::memory_order_release);
  return false;
}

}  // namespace veltrane::engine
