/*
 * Turns engine and input actions into calls on the engine client, and turns refusals it gets back
 * into status texts. apply_engine_input_action picks the handler by the action's kind and moves
 * the payload's strings and targets onward where it can. A clock change made while audio runs
 * takes two steps: the action leaves an "applying" status, and settle_clock_change_status later
 * replaces it from a session snapshot. Notes from the audition button and the keyboard meet in
 * push_live_note, where the identity ties a release to its press.
 */
#include "app/program_state/engine_input_actions.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/program_state/app_state.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/state/app_action.hpp"
#include "core/base/internal_error.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/midi_records.hpp"
#include "engine/session/musical_time.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::app {
namespace {

// Taken by value so the port id can be moved out; it is read only for Connect. Disconnect leaves
// the switch for the final return, which also gives the function a result on every path.
engine::MidiPortRequest midi_port_request(MidiRequestPayload payload) {
  switch (payload.request) {
    case MidiRequestPayload::Request::Connect:
      return {engine::MidiPortRequest::Connect{std::move(payload.port_id)}};
    case MidiRequestPayload::Request::Refresh:
      return {engine::MidiPortRequest::Refresh{}};
    case MidiRequestPayload::Request::Disconnect:
      break;
  }
  return {engine::MidiPortRequest::Disconnect{}};
}

// An empty record stays empty, so callers can pass "observe nothing" through unchanged.
std::optional<engine::ObservationTarget> observation_target(
    std::optional<ObservationRecord> record) {
  if (!record) return std::nullopt;
  engine::ObservationTarget target;
  target.kind = record->kind;
  target.data = record->data;
  target.taps = record->taps;
  target.track = record->track;
  target.document = std::move(record->document);
  target.key = record->key;
  return target;
}

// Audio or a recording runs, or the session is still opening or closing
// (a second start would be refused).
bool audio_active(AppState& state) {
  // One snapshot serves all three tests, so they describe the same moment.
  const engine::PlaybackSessionState session = state.client().snapshot_session_state();
  return session.audio_running || session.recording.has_value() || session.transition_pending;
}

void start_audio(AppState& state) {
  if (state.shell->seams.performance->work_in_progress(state)) {
    state.status_message = std::string(kFinishSavedUpdateFirstText);
    return;
  }
  // A refusal reports itself through the session's own status.
  state.client().start_playback_session(state.sound->current, state.sound->revision, false);
}

// A refusal goes both to the status line and to the clock view's error; the next accepted change
// clears the latter. With audio stopped the status says "Clock settings updated" at once, with
// audio running "Applying clock change".
void apply_clock_settings(AppState& state, const ClockSettingsPayload& clock) {
  auto applied =
      state.client().set_session_musical_clock(clock.quarter_notes, clock.tempo_bpm, clock.running);
  if (!applied) {
    state.status_message = applied.error().text();
    state.views.musical_clock.error = state.status_message;
    return;
  }
  state.views.musical_clock.error.reset();
  state.status_message = std::string(state.client().snapshot_session_state().audio_running
                                         ? kApplyingClockChangeText
                                         : kClockSettingsUpdatedText);
}

void apply_midi_routing(AppState& state, const MidiRoutingPayload& routing) {
  // Must come before the cast below, which would otherwise turn an out-of-range number into a mode
  // with no name. Such a number is a program error, not a status for the user.
  if (routing.mode > static_cast<std::uint8_t>(engine::MidiRoutingMode::Mpe)) {
    throw base::InternalError("unknown MIDI routing mode " + std::to_string(routing.mode));
  }
  // The service checks the channel or zones before it looks at the session.
  auto applied = state.client().set_midi_routing(engine::MidiRouting{
      static_cast<engine::MidiRoutingMode>(routing.mode), routing.first, routing.second});
  state.status_message = applied ? std::string(kMidiRoutingAppliedText) : applied.error().text();
}

}  // namespace

// Only forgets the held keys; no release is sent to the engine from here.
void clear_session_bound_state(AppState& state) {
  state.keyboard.held_notes.clear();
  state.keyboard.key_notes.clear();
  state.recording_start_pending = false;
}

// The status text itself marks a change as awaited. If another message has replaced it meanwhile,
// that message stays and the outcome is not announced; while the change is pending, nothing
// happens.
void settle_clock_change_status(AppState& state, const engine::PlaybackSessionState& session) {
  if (state.status_message != kApplyingClockChangeText || session.clock_settings.pending) return;
  const std::optional<std::string>& failure = session.clock_settings.status_text;
  state.status_message = failure ? *failure : std::string(kClockSettingsUpdatedText);
}

void apply_engine_input_action(AppState& state, AppAction action) {
  switch (action.kind()) {
    case AppActionKind::ApplyClockSettings:
      apply_clock_settings(state, app_action_payload<AppActionKind::ApplyClockSettings>(action));
      return;
    case AppActionKind::StartAudio:
      start_audio(state);
      return;
    case AppActionKind::FinishAudioSession:
    case AppActionKind::StopAudio:
      // The service stops audio by finishing the session: a recording or
      // replay winds down ("Finishing audio session"), plain output stops.
      state.client().finish_audio_session(state.sound->current, state.sound->revision);
      // Keys held now belong to the session being finished, so their records go with it.
      clear_session_bound_state(state);
      return;
    case AppActionKind::ApplyMidiRouting:
      apply_midi_routing(state, app_action_payload<AppActionKind::ApplyMidiRouting>(action));
      return;
    case AppActionKind::SendMidiRequest:
      if (!state.client().send_midi_request(midi_port_request(
              std::move(app_action_payload<AppActionKind::SendMidiRequest>(action))))) {
        state.status_message = std::string(kMidiRequestQueueFullText);
      }
      return;
    case AppActionKind::SetObservationSource:
      // An action without a source passes an empty target on to the client.
      state.client().set_observation_source(observation_target(
          std::move(app_action_payload<AppActionKind::SetObservationSource>(action).source)));
      return;
    case AppActionKind::SelectObservedOutput: {
      auto& output = app_action_payload<AppActionKind::SelectObservedOutput>(action);
      std::optional<engine::ObservedOutput> selection;
      // The target is paired with the document revision it was chosen at. Moving selection out
      // leaves document_revision intact, so it can still be read below; without a target the
      // revision goes out with an empty selection.
      if (auto target = observation_target(std::move(output.selection))) {
        selection = engine::ObservedOutput{std::move(*target), output.document_revision};
      }
      state.client().select_observed_output(output.document_revision, std::move(selection));
      return;
    }
    case AppActionKind::AuditionNote:
      // Unlike a keyboard key, this does not start audio.
      push_live_note(state, kAuditionNoteIdentity, kAuditionNote,
                     app_action_payload<AppActionKind::AuditionNote>(action).pressed);
      return;
    case AppActionKind::PlayKeyboardKey: {
      const auto& key = app_action_payload<AppActionKind::PlayKeyboardKey>(action);
      // Only a press may start audio; a release while stopped must not. The start is requested
      // before the note is pushed, and the note is pushed even if start_audio refused. Key 64, for
      // example, plays under identity 2064.
      if (key.pressed && !audio_active(state)) start_audio(state);
      push_live_note(state, kKeyboardKeyIdentityBase + key.key, key.key, key.pressed);
      return;
    }
    default:
      throw base::InternalError("not an engine or input action: kind " +
                                std::to_string(action.kind_byte()));
  }
}

// A press carries identity, note and velocity, a release the identity alone. The caller must
// therefore release under the identity it pressed with, or the note would not be matched.
void push_live_note(AppState& state, std::uint64_t identity, std::uint8_t note, bool pressed) {
  synth::IdentifiedNoteEvent event;
  if (pressed) {
    event.event = synth::IdentifiedNoteEvent::On{
        synth::NoteStart{identity, note, 0.0f, kLiveNoteVelocity, {}}};
  } else {
    event.event = synth::IdentifiedNoteEvent::Off{identity};
  }
  // Presses and releases alike can be refused, and both leave the same text.
  if (!state.client().push_live_input_event(
          synth::engine_command::Note{0, synth::NoteCommand{std::move(event)}})) {
    state.status_message = std::string(kInputQueueFullText);
  }
}

}  // namespace veltrane::app
