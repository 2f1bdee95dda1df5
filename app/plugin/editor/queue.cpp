/*
 * Admits new work into the coordinator or refuses it when it would overlap with work already
 * accepted. A document edit needs the coordinator nearly idle and takes a single slot, while
 * control values collect in a bounded queue and may arrive during an open gesture. Reload goes the
 * other way: it discards queued work and raises the flags for a fresh start. Refusals are decided
 * before the slot or queue is written.
 */
#include "app/plugin/editor/queue.hpp"

#include <utility>

#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth_host/runtime/live_mirror.hpp"

namespace veltrane::plugin {
namespace {

using editor::refuse;
using editor::SessionResult;

// Leaves the private gesture out on purpose: queue_physical_control has to accept the values of an
// open gesture, so each caller tests the gesture by its own rule.
bool admission_pending(const EditorCoordinator& coordinator) {
  return coordinator.in_flight_edit || coordinator.queued_edit || coordinator.reload_requested ||
         coordinator.import_preview.open;
}

// Dereferences the session, so the caller must have checked that there is one. The same holds for
// same_sound_revision.
SessionResult<void> same_authoring(const EditorCoordinator& coordinator,
                                   const synth_host::AuthoringRevision& revision) {
  if (!(revision == coordinator.session->host.authoring)) {
    return refuse(editor::EditorSessionError::stale());
  }
  return {};
}

SessionResult<void> same_sound_revision(const EditorCoordinator& coordinator,
                                        std::uint64_t revision) {
  if (revision != coordinator.session->sound.revision) return refuse(kSoundChangedText);
  return {};
}

}  // namespace

bool coordinator_snapshot_or_controls_outstanding(const EditorCoordinator& coordinator) noexcept {
  // The kind only counts while sent_at is set; an idle slot may still hold the kind of an earlier
  // request.
  const PendingRequest& slot = coordinator.pending_request;
  return slot.sent_at &&
         (slot.kind == RequestKind::kSnapshot || slot.kind == RequestKind::kFencedSnapshot ||
          slot.kind == RequestKind::kPhysicalControls);
}

// The edit is built in a local and stored in the last steps, so a refusal on the way leaves
// queued_edit empty.
SessionResult<void> queue_document_edit(EditorCoordinator& coordinator, DocumentEdit edit) {
  if (admission_pending(coordinator) || coordinator.private_gesture ||
      !coordinator.pending_physical_controls.empty() || coordinator.physical_batch_in_flight ||
      coordinator_snapshot_or_controls_outstanding(coordinator)) {
    return refuse(
        editor::EditorSessionError{editor::EditorSessionError::Kind::AdmissionPending, {}});
  }
  if (!coordinator.session) return refuse(kWaitingForHostText);
  sound::SoundEditSession& sound = coordinator.session->sound;
  QueuedEdit queued;
  if (auto* design = std::get_if<DocumentEdit::Design>(&edit.kind)) {
    // An edit made at sound revision 7 is refused once the session is at 8, rather than applied to
    // a sound its maker had not seen.
    if (auto same = same_sound_revision(coordinator, design->revision); !same) return same;
    auto applied = sound::apply_sound_edits(
        sound::begin_sound_edit_transaction(sound, design->label), design->edits);
    if (!applied) {
      // The counter moves even though nothing was queued, so a failed application also registers
      // as a change.
      ++coordinator.change_counter;
      return refuse(editor::EditorSessionError::sound(applied.error()));
    }
    queued.kind = QueuedEdit::SoundEdit{
        std::move(*applied),
        editor::BindingsRequest{editor::BindingsRequest::AutomaticNewTargets{}}};
  } else if (auto* transaction = std::get_if<DocumentEdit::Transaction>(&edit.kind)) {
    if (auto same = same_sound_revision(coordinator, transaction->revision); !same) return same;
    // An equal revision number is not enough here: the result was computed earlier and must itself
    // still fit the current sound.
    if (!sound::authoring_result_is_current(sound, transaction->result)) {
      return refuse(kSoundChangedText);
    }
    queued.kind =
        QueuedEdit::SoundEdit{std::move(transaction->result), std::move(transaction->bindings)};
  } else if (auto* change = std::get_if<DocumentEdit::ExposureChange>(&edit.kind)) {
    // Exposure edits are checked against the host's authoring revision, not the sound revision, as
    // they carry no sound change.
    if (auto same = same_authoring(coordinator, change->revision); !same) return same;
    queued.kind = QueuedEdit::ExposureChange{std::move(change->selection), change->policy};
  } else if (auto* undo = std::get_if<DocumentEdit::ExposureUndo>(&edit.kind)) {
    if (auto same = same_authoring(coordinator, undo->revision); !same) return same;
    queued.kind = QueuedEdit::ExposureUndo{};
  } else if (auto* redo = std::get_if<DocumentEdit::ExposureRedo>(&edit.kind)) {
    if (auto same = same_authoring(coordinator, redo->revision); !same) return same;
    queued.kind = QueuedEdit::ExposureRedo{};
  } else if (auto* globals = std::get_if<QueuedEdit::GlobalAuthoring>(&edit.kind)) {
    // Global authoring, control values, undo and redo carry no revision, so they are queued
    // without a staleness check.
    queued.kind = std::move(*globals);
  } else if (auto* values = std::get_if<QueuedEdit::SetControl>(&edit.kind)) {
    queued.kind = std::move(*values);
  } else if (std::holds_alternative<QueuedEdit::Undo>(edit.kind)) {
    queued.kind = QueuedEdit::Undo{};
  } else {
    // Only Redo can get here, as the other alternatives have branches above. A new alternative
    // without its own branch would be queued as a redo.
    queued.kind = QueuedEdit::Redo{};
  }
  coordinator.queued_edit = std::move(queued);
  coordinator.refresh_requested = true;
  return {};
}

SessionResult<void> queue_physical_control(EditorCoordinator& coordinator,
                                           const editor::PhysicalControl& value) {
  // An open gesture lets values through, but once it has finished, further ones are refused, so
  // none can follow its last value while it waits in the slot.
  const bool undelivered_gesture =
      coordinator.private_gesture && coordinator.private_gesture->finished;
  if (admission_pending(coordinator) || undelivered_gesture) {
    return refuse(
        editor::EditorSessionError{editor::EditorSessionError::Kind::AdmissionPending, {}});
  }
  if (!coordinator.session) return refuse(kMissingSessionText);
  if (const auto* g = std::get_if<synth_host::PrivateControlUpdate::Global>(&value.kind);
      g && !global_is_live(g->id)) {
    return refuse(kColdGlobalQueueText);
  }
  const sound::SealedSoundDocument& current = coordinator.session->sound.current;
  const synth::Patch patch = sound::program_patch(*current.patch());
  // Validated against the current sound before the queue is touched, so an invalid value cannot
  // displace a good one already waiting.
  if (auto valid = editor::physical_control_validate(patch, *current.effects(), value); !valid) {
    return valid;
  }
  auto& queue = coordinator.pending_physical_controls;
  bool replaced = false;
  // The newest value replaces a colliding one in place: 0.2, 0.3 and 0.4 for one control leave a
  // single entry of 0.4 at the original position.
  for (editor::PhysicalControl& queued : queue) {
    if (editor::physical_controls_collide(queued, value)) {
      queued = value;
      replaced = true;
      break;
    }
  }
  if (!replaced) {
    // The limit applies to added entries only. With 256 waiting, a value for a queued control
    // still replaces it, while one for another control is refused.
    if (queue.size() >= kMaximumPendingControls) return refuse(kTooManyControlsText);
    queue.push_back(value);
  }
  // A newer value for the same target makes the marker outdated; private_parameter_change writes
  // its own after this call.
  if (coordinator.last_private_control &&
      coordinator.last_private_control->target == synth_host::private_update_target(value)) {
    coordinator.last_private_control.reset();
  }
  return {};
}

SessionResult<void> coordinator_reload(EditorCoordinator& coordinator,
                                       CoordinatorServices& services) {
  if (coordinator.pending_request.sent_at) {
    return refuse(
        editor::EditorSessionError{editor::EditorSessionError::Kind::AdmissionPending, {}});
  }
  // An edit sent on generation 3 blocks the reload while the connection is still at 3. After a
  // reconnect to 4 the reload goes ahead.
  if (coordinator.in_flight_edit &&
      coordinator.in_flight_generation == services.connection_generation()) {
    return refuse(kReloadUncertainText);
  }
  // Both refusals come before this point, so a refused reload discards nothing. The in-flight edit
  // is deliberately not cleared, since its outcome still has to be reconciled.
  import_preview_close(coordinator.import_preview);
  coordinator.queued_edit.reset();
  coordinator.pending_physical_controls.clear();
  coordinator.last_private_control.reset();
  coordinator.physical_batch_in_flight.reset();
  coordinator.private_gesture.reset();
  coordinator.refresh_requested = true;
  coordinator.reload_requested = true;
  return {};
}

}  // namespace veltrane::plugin
