/*
 * Brings the coordinator in line with one host snapshot and turns a queued edit into a prepared
 * ticket. coordinator_apply_snapshot validates the snapshot, serves a requested reload, rechecks
 * the gesture and the control batch, lets the session follow or open on the host's sound, and
 * stores the observation. Only then does finish_gesture run, which may queue an edit, and
 * coordinator_prepare_queued_edit, which takes it in the same call; both read the stored
 * observation. A refusal returns at once, and the steps already done stay done.
 */
#include "app/plugin/editor/snapshot.hpp"

#include <bit>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/plugin/editor/control_view.hpp"
#include "app/plugin/editor/queue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth_host/runtime/live_mirror.hpp"
#include "engine/editor/authoring.hpp"
#include "engine/editor/exposure.hpp"
#include "engine/editor/prepare.hpp"
#include "engine/editor/receipts.hpp"

namespace veltrane::plugin {
namespace {

using editor::EditorSessionError;
using editor::refuse;
using editor::SessionResult;

// The object is static so that the returned reference stays valid after the call.
const fx::EffectDocument& no_effects() {
  static const fx::EffectDocument kNone{};
  return kNone;
}

// On a refusal the coordinator still has no session, so the next snapshot applied tries to open
// one again.
SessionResult<void> first_session(EditorCoordinator& coordinator, CoordinatorServices& services,
                                  const editor::HostSnapshot& snapshot) {
  auto opened = editor::editor_session_open(snapshot, kSessionHistoryEntries, kSessionHistoryBytes,
                                            services.resources(), std::nullopt);
  if (!opened) return refuse(opened.error());
  coordinator.session = std::move(*opened);
  coordinator.status_text = std::string(kFirstSessionText);
  return {};
}

// A reload: the pending edit reconciled with what the host actually holds,
// or the session reset to it.
SessionResult<void> reload(EditorCoordinator& coordinator, const editor::HostSnapshot& snapshot) {
  if (coordinator.in_flight_edit) {
    // Without a session there is nothing to reconcile against; the edit and the reload request
    // both stay.
    if (!coordinator.session) return refuse(kMissingSessionText);
    auto reconciled =
        editor::pending_edit_reconcile(*coordinator.session, *coordinator.in_flight_edit, snapshot);
    if (!reconciled) {
      // A host that moved on cannot take the edit back: it is dropped and
      // the session follows the host, as a reload without an edit does.
      // Kept, the reload and the edit would fail on every snapshot alike.
      coordinator.in_flight_edit.reset();
      // The session keeps its own record of the edit, so both records are cleared before it is
      // reset to the host.
      coordinator.session->pending.reset();
      if (auto reset = editor::editor_session_reload(*coordinator.session, snapshot); !reset) {
        coordinator.reload_requested = false;
        return reset;
      }
    }
    coordinator.in_flight_edit.reset();
  } else if (coordinator.session) {
    // Unlike the branch above, a failure here leaves the reload request set, so the next snapshot
    // tries the reload again. With neither an edit nor a session, only the request is cleared, and
    // the caller opens the first session.
    if (auto reset = editor::editor_session_reload(*coordinator.session, snapshot); !reset) {
      return reset;
    }
  }
  coordinator.reload_requested = false;
  coordinator.status_text = std::string(kReloadedText);
  return {};
}

// True only when there is a session, which lets the caller dereference it after this test. Any
// queued, sent or half-finished work makes it false, so that following the host does not overwrite
// that work.
bool nothing_pending(const EditorCoordinator& coordinator) {
  return !coordinator.in_flight_edit && !coordinator.queued_edit &&
         coordinator.pending_physical_controls.empty() && !coordinator.physical_batch_in_flight &&
         !coordinator.private_gesture && coordinator.session &&
         !editor::has_pending_edit(*coordinator.session) && !coordinator.session->awaiting_render;
}

// The last field is just filled with 0; same_picture does not compare it.
ControlBaseline snapshot_baseline(const EditorCoordinator& coordinator,
                                  const editor::HostSnapshot& snapshot) {
  return ControlBaseline{coordinator.connection_generation, snapshot.document.authoring,
                         snapshot.document.session, 0};
}

// Two baselines match when connection, authoring and document revisions all agree. A new
// connection alone is a different picture, even if the host holds the same sound.
bool same_picture(const ControlBaseline& a, const ControlBaseline& b) {
  return a.connection_generation == b.connection_generation && a.authoring == b.authoring &&
         a.document == b.document;
}

// A value the gesture queued that the snapshot's picture no longer carries
// goes out again.
void requeue_lost_value(EditorCoordinator& coordinator, const editor::HostSnapshot& snapshot) {
  if (!coordinator.last_private_control) return;
  if (same_picture(coordinator.last_private_control->baseline,
                   snapshot_baseline(coordinator, snapshot))) {
    return;
  }
  // Copied before the reset, which destroys the control that holds the value.
  const editor::PhysicalControl value = coordinator.last_private_control->value;
  coordinator.last_private_control.reset();
  (void)queue_physical_control(coordinator, value);
}

// A gesture survives only if the host's picture is the one it began on and its transaction is
// still current for the session's sound. A reload requested for this snapshot has already run, so
// the sound compared is the reloaded one. Without a session the gesture is dropped.
void check_gesture(EditorCoordinator& coordinator, const editor::HostSnapshot& snapshot) {
  if (!coordinator.private_gesture) return;
  const PrivateGesture& gesture = *coordinator.private_gesture;
  if (same_picture(gesture.baseline, snapshot_baseline(coordinator, snapshot)) &&
      coordinator.session &&
      sound::sound_transaction_is_current(gesture.transaction, coordinator.session->sound)) {
    return;
  }
  coordinator.private_gesture.reset();
  coordinator.status_text = std::string(kGestureDiscardedText);
}

void check_batch(EditorCoordinator& coordinator, CoordinatorServices& services,
                 const editor::HostSnapshot& snapshot) {
  if (!coordinator.physical_batch_in_flight) return;
  // An answer of 0 leaves the batch in flight for a later snapshot to settle; any other answer
  // ends it.
  const std::uint32_t answer = private_delivery_recheck(
      *coordinator.physical_batch_in_flight, delivery_document_of(snapshot),
      coordinator.connection_generation, snapshot.fence);
  if (answer == 0) return;
  coordinator.physical_batch_in_flight.reset();
  // The target-gone answer is a whole value, tested by equality and kept away from the flag tests
  // so that its bits are not read as flags. The changed and applied flags can come together: then
  // the text is set and the host's parameters are refreshed too.
  if (answer == kRecheckTargetGone || (answer & kRecheckChangedFlag) != 0) {
    coordinator.status_text = std::string(kControlsChangedText);
  }
  if (answer != kRecheckTargetGone && (answer & kRecheckAppliedFlag) != 0) {
    services.refresh_host_parameters();
  }
}

// Compares bits after widening to double, with no tolerance. A float 0.1 widens to about
// 0.1000000015 and so differs from a host double of 0.1; 0.0 and -0.0 differ as well, while a NaN
// matches the same NaN.
bool same_value(const editor::PhysicalControl& control, double host) {
  const auto widened = [](const editor::PhysicalControl& value) -> double {
    return std::visit([](const auto& v) { return static_cast<double>(v.value); }, value.kind);
  };
  return std::bit_cast<std::uint64_t>(widened(control)) == std::bit_cast<std::uint64_t>(host);
}

// Macro ids count from 0 and labels from 1, so id 0 gives "Set Macro 1". The id is widened before
// 1 is added, so the largest id of a narrower type does not wrap to 0.
std::string set_label(const synth_host::Target& target) {
  std::string label("Set ");
  if (const auto* p = std::get_if<synth_host::Target::Parameter>(&target.kind)) {
    synth::write_parameter_name(p->key.parameter, label);
  } else if (const auto* m = std::get_if<synth_host::Target::Macro>(&target.kind)) {
    label.append("Macro ");
    label.append(std::to_string(std::uint64_t{m->id} + 1));
  }
  return label;
}

// A released gesture whose last value the host holds becomes one history
// entry; a value the host moved meanwhile is reported instead.
SessionResult<void> finish_gesture(EditorCoordinator& coordinator) {
  // Until the gesture is released and its values are delivered it stays as it is, and a later
  // snapshot tries again. An edit already queued also holds it back, because there is room for one
  // queued edit and this one would replace it.
  if (!coordinator.private_gesture || !coordinator.private_gesture->finished ||
      coordinator.queued_edit || coordinator.physical_batch_in_flight ||
      !coordinator.pending_physical_controls.empty()) {
    return {};
  }
  if (!coordinator.coherent_observation) return refuse(kMissingObservationText);
  // Taken out before the comparison, so the gesture ends whether or not the host's value matches.
  PrivateGesture gesture = std::move(*coordinator.private_gesture);
  coordinator.private_gesture.reset();
  const DeliveryDocument document = delivery_document_of(*coordinator.coherent_observation);
  const auto host =
      editor::current_physical_value(document.patch, document.effects, gesture.target);
  // A missing last value or a target the host has no value for counts as changed, and no history
  // entry is made.
  if (!gesture.last_value || !host || !same_value(*gesture.last_value, *host)) {
    coordinator.status_text = std::string(kLiveParameterChangedText);
    return {};
  }
  coordinator.queued_edit =
      QueuedEdit{QueuedEdit::SetControl{{*gesture.last_value}, set_label(gesture.target)}};
  return {};
}

}  // namespace

void coordinator_drop_batch_and_gesture(EditorCoordinator& coordinator) noexcept {
  coordinator.physical_batch_in_flight.reset();
  coordinator.private_gesture.reset();
}

// With 5 bindings used, 2 retired and 1 dormant, 8 slots are taken and the rest of kHostSlotCount
// is free. The sum is made in 64 bits, and free stops at 0 when the lists together reach or exceed
// the count, since the unsigned subtraction would wrap.
SlotInventory slot_inventory_of(const synth_host::State& state,
                                const synth_host::AuthoringRevision& authoring) noexcept {
  SlotInventory inventory;
  for (const auto& binding : state.bindings) {
    if (binding) ++inventory.used;
  }
  inventory.retired = static_cast<std::uint32_t>(state.retired_bindings.size());
  inventory.dormant = static_cast<std::uint32_t>(state.dormant_bindings.size());
  const std::uint64_t taken = std::uint64_t{inventory.used} + inventory.retired + inventory.dormant;
  inventory.free = taken >= synth_host::kHostSlotCount
                       ? 0
                       : static_cast<std::uint32_t>(synth_host::kHostSlotCount - taken);
  inventory.authoring = authoring;
  return inventory;
}

// A state without output effects is delivered with an empty effect document.
DeliveryDocument delivery_document_of(const editor::HostSnapshot& snapshot) {
  const synth_host::State& state = snapshot.document.state;
  return DeliveryDocument{state.patch, state.output_effects ? *state.output_effects : no_effects(),
                          snapshot.document.session, snapshot.document.authoring};
}

SessionResult<void> coordinator_apply_snapshot(EditorCoordinator& coordinator,
                                               CoordinatorServices& services, RequestKind kind,
                                               const editor::HostSnapshot& snapshot) {
  // The recheck of a batch needs the fence, so a fenced request answered without one is refused
  // before the snapshot is used for anything. The batch and the gesture go with it; the session,
  // the queued edit and the last observation stay.
  if (kind == RequestKind::kFencedSnapshot && !snapshot.fence) {
    coordinator_drop_batch_and_gesture(coordinator);
    return refuse(kFenceOmittedText);
  }
  if (auto valid = editor::observation_and_state_validate(snapshot); !valid) {
    coordinator_drop_batch_and_gesture(coordinator);
    return valid;
  }
  // Must come before the gesture check, which compares against the session's sound.
  if (coordinator.reload_requested) {
    if (auto reloaded = reload(coordinator, snapshot); !reloaded) return reloaded;
  }
  requeue_lost_value(coordinator, snapshot);
  check_gesture(coordinator, snapshot);
  check_batch(coordinator, services, snapshot);
  // A session with nothing pending follows the host when either revision differs. The order of the
  // test matters: nothing_pending has to be first, since it shows that the session exists.
  if (nothing_pending(coordinator) &&
      (!(snapshot.document.session == coordinator.session->host.session) ||
       !(snapshot.document.authoring == coordinator.session->host.authoring))) {
    if (auto reset = editor::editor_session_reload(*coordinator.session, snapshot); !reset) {
      return reset;
    }
    ++coordinator.change_counter;
    coordinator.status_text = std::string(kDifferentSoundText);
  }
  if (!coordinator.session) {
    if (auto opened = first_session(coordinator, services, snapshot); !opened) return opened;
  }
  // Built before anything is stored, so a failure leaves the earlier control view, slot inventory
  // and observation together.
  auto control_view = host_state_control_view(snapshot.document.state);
  if (!control_view) return refuse(std::move(control_view.error()));
  coordinator.control_view = std::move(*control_view);
  coordinator.slot_inventory =
      slot_inventory_of(snapshot.document.state, snapshot.document.authoring);
  coordinator.coherent_observation = snapshot;
  // While a batch is still in flight another refresh stays requested, since a later snapshot has
  // to settle it; otherwise the request is met.
  coordinator.refresh_requested = coordinator.physical_batch_in_flight.has_value();
  if (auto finished = finish_gesture(coordinator); !finished) return finished;
  return coordinator_prepare_queued_edit(coordinator, services);
}

SessionResult<void> coordinator_prepare_queued_edit(EditorCoordinator& coordinator,
                                                    CoordinatorServices& services) {
  if (!coordinator.queued_edit) return {};
  // Taken out of the queue before any check, so a refused edit is dropped and not tried again on
  // the next snapshot.
  QueuedEdit queued = std::move(*coordinator.queued_edit);
  coordinator.queued_edit.reset();
  if (!coordinator.coherent_observation) return refuse(kMissingObservationText);
  if (!coordinator.session) return refuse(kMissingSessionText);
  editor::EditorSession& session = *coordinator.session;
  const editor::HostSnapshot& observation = *coordinator.coherent_observation;
  // Passed for the edits that carry no bindings request of their own.
  const editor::BindingsRequest unchanged{editor::BindingsRequest::AutomaticNewTargets{}};
  const auto same_authoring = [&] {
    return session.host.authoring == observation.document.authoring;
  };
  using Prepared = SessionResult<std::optional<editor::PreparedTicket>>;
  // Fits builders that return a plain ticket to the common result. The history and exposure
  // builders already return an optional one, which may succeed with no ticket.
  const auto some = [](SessionResult<editor::PreparedTicket> ticket) -> Prepared {
    if (!ticket) return refuse(std::move(ticket.error()));
    return std::optional<editor::PreparedTicket>(std::move(*ticket));
  };
  Prepared prepared = std::visit(
      [&](auto& edit) -> Prepared {
        using Edit = std::decay_t<decltype(edit)>;
        // An import names the connection and both revisions it was made for. If any one has moved
        // on, say from connection 3 to 4, it is refused as stale before its transaction is moved
        // out.
        if constexpr (std::is_same_v<Edit, QueuedEdit::SoundImport>) {
          if (edit.connection_generation != coordinator.connection_generation ||
              !(edit.authoring == observation.document.authoring) ||
              !(edit.document == observation.document.session)) {
            return refuse(EditorSessionError::stale());
          }
          return some(editor::sound_import_prepare(session, observation,
                                                   std::move(edit.transaction),
                                                   std::move(edit.selection), edit.policy));
        } else if constexpr (std::is_same_v<Edit, QueuedEdit::SoundEdit>) {
          return some(editor::prepare_sound_edit(session, observation, std::move(edit.transaction),
                                                 std::move(edit.bindings)));
        } else if constexpr (std::is_same_v<Edit, QueuedEdit::GlobalAuthoring>) {
          return some(editor::global_authoring_build(session, observation, edit.label, edit.state,
                                                     edit.selection, unchanged));
        } else if constexpr (std::is_same_v<Edit, QueuedEdit::SetControl>) {
          return some(editor::physical_baseline_build(session, observation, edit.label, edit.values,
                                                      unchanged));
        } else if constexpr (std::is_same_v<Edit, QueuedEdit::Undo>) {
          return editor::prepare_history_undo(session, observation, unchanged);
        } else if constexpr (std::is_same_v<Edit, QueuedEdit::Redo>) {
          return editor::prepare_history_redo(session, observation, unchanged);
        } else {
          // The remaining kinds change exposure, and are stale unless the session and the
          // observation hold the same authoring revision.
          if (!same_authoring()) return refuse(EditorSessionError::stale());
          if constexpr (std::is_same_v<Edit, QueuedEdit::ExposureChange>) {
            return editor::prepare_exposure_change(session, observation, std::move(edit.selection),
                                                   edit.policy);
          } else if constexpr (std::is_same_v<Edit, QueuedEdit::ExposureUndo>) {
            return editor::prepare_exposure_undo(session, observation);
          } else {
            // Takes every kind not named above, so a kind added to QueuedEdit needs its own branch
            // or it would run as an exposure redo.
            return editor::prepare_exposure_redo(session, observation);
          }
        }
      },
      queued.kind);
  if (!prepared) {
    // A refusal also moves the counter, as the queued edit is gone by now.
    ++coordinator.change_counter;
    return refuse(std::move(prepared.error()));
  }
  // Success without a ticket leaves nothing to send, and in_flight_edit stays as it was.
  if (*prepared) {
    coordinator.in_flight_edit = std::move(**prepared);
    coordinator.in_flight_generation = services.connection_generation();
  }
  return {};
}

}  // namespace veltrane::plugin
