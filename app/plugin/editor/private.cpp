/*
 * Moves one private gesture through begin, change and end, matching it by token and target. Begin
 * captures a transaction and a baseline in the coordinator's single gesture slot, each change puts
 * its value into the physical control queue, and end either empties the slot or marks the gesture
 * finished. A finished gesture stays in the slot and keeps new gestures out until it is cleared
 * elsewhere or cancelled with force.
 */
#include "app/plugin/editor/private.hpp"

#include <bit>
#include <optional>
#include <utility>
#include <variant>

#include "app/plugin/editor/queue.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth_host/runtime/live_mirror.hpp"

namespace veltrane::plugin {
namespace {

using editor::EditorSessionError;
using editor::refuse;
using editor::SessionResult;

tl::unexpected<EditorSessionError> busy() {
  return refuse(EditorSessionError{EditorSessionError::Kind::AdmissionPending, {}});
}

// Widening to double lets values of different control kinds go through the one comparison in
// private_parameter_change.
double widened(const editor::PhysicalControl& value) {
  return std::visit([](const auto& v) { return static_cast<double>(v.value); }, value.kind);
}

bool host_bound(const editor::HostSnapshot& observation, const synth_host::Target& target) {
  for (const auto& binding : observation.document.state.bindings) {
    if (binding && *binding == target) return true;
  }
  return false;
}

}  // namespace

SessionResult<void> private_gesture_begin(EditorCoordinator& coordinator, std::uint64_t token,
                                          const synth_host::Target& target) {
  if (!std::holds_alternative<synth_host::Target::Parameter>(target.kind) &&
      !std::holds_alternative<synth_host::Target::Macro>(target.kind)) {
    return refuse(kUnsupportedGestureText);
  }
  // Repeating begin with the same token and target succeeds while the gesture is open, without a
  // second transaction. Another token or target, or a finished gesture, is answered as busy.
  if (const auto& gesture = coordinator.private_gesture) {
    if (gesture->token == token && gesture->target == target && !gesture->finished) return {};
    return busy();
  }
  // The baseline below records the sound revision as it stands, so work that could still alter the
  // sound or the host's controls has to be through first.
  if (coordinator.in_flight_edit || coordinator.queued_edit || coordinator.reload_requested ||
      coordinator.import_preview.open || !coordinator.pending_physical_controls.empty() ||
      coordinator.physical_batch_in_flight) {
    return busy();
  }
  if (!coordinator.session) return refuse(kMissingSessionText);
  if (!coordinator.coherent_observation) return refuse(kMissingObservationText);
  const editor::EditorSession& session = *coordinator.session;
  const editor::HostSnapshot& observation = *coordinator.coherent_observation;
  // The baseline mixes the observation's host identities with the session's sound revision, so
  // both must describe the same host session and authoring state.
  if (!(session.host.session == observation.document.session) ||
      !(session.host.authoring == observation.document.authoring)) {
    return refuse(EditorSessionError::stale());
  }
  if (host_bound(observation, target)) return refuse(kHostBoundText);
  coordinator.private_gesture = PrivateGesture{
      sound::begin_sound_edit_transaction(session.sound, kAuthoringBaselineLabel),
      token,
      target,
      ControlBaseline{coordinator.connection_generation, observation.document.authoring,
                      observation.document.session, session.sound.revision},
      std::nullopt,
      false};
  return {};
}

SessionResult<void> private_parameter_change(EditorCoordinator& coordinator, std::uint64_t token,
                                             const editor::PhysicalControl& value) {
  if (!coordinator.private_gesture) return refuse(kNeedsLiveGestureText);
  PrivateGesture& gesture = *coordinator.private_gesture;
  if (gesture.token != token || gesture.finished ||
      !(synth_host::private_update_target(value) == gesture.target)) {
    return busy();
  }
  // The value the drag holds now: its last one, else the sound's own.
  std::optional<double> authored;
  if (gesture.last_value) {
    authored = widened(*gesture.last_value);
  } else {
    const sound::SealedSoundDocument& document = gesture.transaction.document;
    // The transaction was opened at begin, so the first change is compared with the sound as it
    // stood then. If no value is found, the comparison below is skipped and the change is queued.
    authored = editor::current_physical_value(sound::program_patch(*document.patch()),
                                              *document.effects(), gesture.target);
  }
  // Compares bit patterns: a drag holding 0.5 that reports 0.5 again queues nothing, while 0.0 and
  // -0.0 count as different.
  if (authored &&
      std::bit_cast<std::uint64_t>(*authored) == std::bit_cast<std::uint64_t>(widened(value))) {
    return {};
  }
  if (auto queued = queue_physical_control(coordinator, value); !queued) {
    // A refused value ends the whole gesture, so later changes under this token are told that a
    // live gesture is needed. The reference `gesture` is dead after this reset.
    coordinator.private_gesture.reset();
    return queued;
  }
  gesture.last_value = value;
  // Has to follow queue_physical_control, which clears a marker for the same target and would
  // otherwise erase this one.
  coordinator.last_private_control = PrivateControlMarker{gesture.baseline, gesture.target, value};
  return {};
}

SessionResult<void> private_gesture_end(EditorCoordinator& coordinator, std::uint64_t token,
                                        const synth_host::Target& target) {
  if (!coordinator.private_gesture) return refuse(kNeedsLiveGestureText);
  PrivateGesture& gesture = *coordinator.private_gesture;
  if (gesture.token != token || !(gesture.target == target)) return busy();
  // Changes equal to the authored value never set last_value, so such a drag also ends here. Going
  // from 0.5 to 0.7 and back to 0.5 does set it, and the gesture finishes normally.
  if (!gesture.last_value) {
    coordinator.private_gesture.reset();
    return {};
  }
  gesture.finished = true;
  // With nothing queued or in flight, the refresh is requested here; otherwise values still have
  // to go out first.
  if (coordinator.pending_physical_controls.empty() && !coordinator.physical_batch_in_flight) {
    coordinator.refresh_requested = true;
  }
  return {};
}

// An unknown token is ignored, so a late cancel cannot hit a newer gesture.
void private_gesture_cancel(EditorCoordinator& coordinator, std::uint64_t token, bool force) {
  if (!coordinator.private_gesture || coordinator.private_gesture->token != token) return;
  if (force || !coordinator.private_gesture->finished) coordinator.private_gesture.reset();
}

}  // namespace veltrane::plugin
