// The program's one way to talk to the engine service: intents that start,
// publish and finish live sessions, live input and MIDI requests, routing,
// clock and observation changes, and copies of what the worker publishes.
// Every call runs on the user interface thread, answers at once and leaves
// the work to the engine worker; none waits for it or touches audio.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "core/synth/engine/commands/engine_command.hpp"
#include "engine/saved_controls/saved_control_command.hpp"
#include "engine/service/engine_refusal.hpp"
#include "engine/service/engine_service.hpp"
#include "engine/service/pending_replay.hpp"
#include "engine/service/wake_callback.hpp"
#include "engine/session/midi_records.hpp"
#include "engine/session/musical_time.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::sound {
class SealedSoundDocument;
}

namespace veltrane::engine {

// A reservation sent to the saved-control owner; the reply arrives in
// `reply`.
struct SavedControlReservation {
  std::uint64_t document = 0;
  std::uint64_t revision = 0;
  std::uint64_t stream = 0;
  std::uint64_t request = 0;
  ReplyReceiver<ReserveReply> reply;
};

// A prepared plan, ready for submission.
struct SavedControlSubmission {
  SavedControlIdentity owner;
  SavedControlIdentity controls;
  PreparedSavedControlRef request;
  std::uint64_t document = 0;
  std::uint64_t revision = 0;
  std::uint64_t stream = 0;
  std::uint64_t echo = 0;
};

struct SavedControlSubmitted {
  SavedControlIdentities identities;
  ReplyReceiver<SubmitReply> reply;
};

// A submission not sent; the plan comes back unchanged.
struct SavedControlSubmitFailure {
  std::string text;
  SavedControlSubmission plan;
};

// A view of the handles, which must outlive it; copies talk to the same
// service.
class EngineClient {
 public:
  explicit EngineClient(EngineServiceHandles& service) noexcept : service_(&service) {}

  // Refused (false) while a session runs or is in transition, or while a
  // finished recording's notice waits to be taken.
  bool start_playback_session(sound::SealedSoundDocument document, std::uint64_t revision,
                              bool record) const;
  // A publication with `start_audio` after the session was withdrawn does
  // nothing; one without it asks the worker to finish the current session.
  void publish_session_state(sound::SealedSoundDocument document, std::uint64_t revision,
                             bool start_audio) const;
  // Asks the worker to replay `performance` instead of live audio. Refused
  // (false, nothing changed) while a session runs or is in transition;
  // refused with a status text when the pool never admitted the
  // performance's scene assets ("Performance could not start: ...") or the
  // request identities are spent.
  bool load_performance_into_session(std::shared_ptr<const synth::PerformanceProject> performance,
                                     ReplayOptions options = {}) const;
  // Stops audio for a replaced sound: a session that runs, opens or replays
  // is asked to finish ("Finishing audio session"); otherwise the state
  // returns to its initial value at once.
  void finish_audio_session(sound::SealedSoundDocument document, std::uint64_t revision) const;
  // Called before `next` is published while audio may play: succeeds when
  // the running engine can follow by value changes or when the replacements
  // it needs were prepared (on this thread) for the publication of `next`;
  // otherwise the text to show. With no live session nothing is prepared.
  tl::expected<void, std::string> admit_live_sound_edit(
      const sound::SealedSoundDocument& previous, const sound::SealedSoundDocument& next) const;

  // True without sending while no audio is requested. A full channel sets
  // release requested and returns false ("Input queue full; releasing held
  // notes" is the caller's to show).
  bool push_live_input_event(const synth::EngineCommand& command) const;
  // Sets release requested: at its next pass the worker discards queued
  // input, silences the engine and cancels a replay.
  void request_release() const;
  // Queues the request unless the channel is full ("MIDI request queue full;
  // try again" is the caller's to show).
  bool send_midi_request(MidiPortRequest request) const;
  // Checked first, then refused while audio is requested, running or in
  // transition.
  tl::expected<void, EngineRefusal> set_midi_routing(const MidiRouting& routing) const;
  // Sets the clock's playing state when `running` is given and keeps it
  // otherwise; a position or tempo out of range is refused before anything
  // changes.
  tl::expected<void, EngineRefusal> set_session_musical_clock(
      std::optional<double> quarter_notes, std::optional<double> tempo_bpm,
      std::optional<bool> running = std::nullopt) const;
  // The source names its sound document; none clears it.
  void set_observation_source(std::optional<ObservationTarget> source) const;
  // Only a replay observing `document_revision` takes a selection; a clear
  // empties the slot whenever no replay runs.
  void select_observed_output(std::uint64_t document_revision,
                              std::optional<ObservedOutput> selection) const;
  // How the audio side asks the interface to repaint; set once, on the
  // interface's first frame. False when one was already set.
  bool set_wake_callback(std::function<void()> callback) const;
  // The service's wake cell, for the background lanes that wake the
  // interface when a job ends; it outlives the service while they hold it.
  std::shared_ptr<EngineWakeCallback> wake_callback() const;

  // The published session with the clock settings of the moment of the
  // copy laid over it.
  PlaybackSessionState snapshot_session_state() const;
  // Leaves no notice behind.
  SessionNotice take_session_notice() const;
  // A recording in progress or an untaken notice: file tasks must wait.
  bool session_is_busy() const;
  MidiInputStatus snapshot_routing() const;
  // Only while a replay with a ready control endpoint plays the document at
  // `revision`; never waits for the worker ("Saved control command is
  // already pending" while it has not taken the last command).
  tl::expected<SavedControlReservation, std::string> request_saved_control_plan(
      std::uint64_t document, std::uint64_t revision, SavedControlIdentity owner) const;
  // Only while the replay of the plan's stream still plays its document and
  // revision; a refusal hands the plan back.
  tl::expected<SavedControlSubmitted, SavedControlSubmitFailure> submit_saved_control_plan(
      SavedControlSubmission plan) const;
  ObservationSnapshot snapshot_observation() const;
  // The document of the sound the live session plays, the one observation
  // targets name it by; none while no live sound runs.
  ObservedDocument live_sound_document() const;

 private:
  EngineServiceShared& shared() const;
  EngineServiceHandles* service_;
};

}  // namespace veltrane::engine
