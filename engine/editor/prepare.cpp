#include "engine/editor/prepare.hpp"

#include <limits>
#include <utility>

#include "core/sound/sound_checks.hpp"
#include "core/synth_host/state/allocation_tracker.hpp"
#include "engine/editor/receipts.hpp"

namespace veltrane::editor {
namespace {

EditorSessionError pending_error() {
  return EditorSessionError{EditorSessionError::Kind::AdmissionPending, {}};
}

SessionResult<std::optional<PreparedTicket>> prepare_history_step(
    EditorSession& session, const HostSnapshot& snapshot, BindingsRequest bindings,
    sound::HistoryDirection direction) {
  if (session.pending) return refuse(pending_error());
  const bool undo = direction == sound::HistoryDirection::Undo;
  std::optional<sound::SealedSoundDocument> entry =
      undo ? sound::peek_undo_document(session.sound) : sound::peek_redo_document(session.sound);
  if (!entry) return std::optional<PreparedTicket>{};
  if (session.sound.revision == sound::kRevisionExhausted) {
    return refuse(EditorSessionError{EditorSessionError::Kind::IdentitiesExhausted, {}});
  }
  auto image = host_snapshot_check_current(session, snapshot);
  if (!image) return refuse(std::move(image.error()));
  const sound::SoundHistoryKey key = sound::sound_history_key(session.sound, direction);
  std::optional<BindingSide> recorded = binding_history_side(session, key, direction);
  EditorRequest request;
  if (recorded) {
    bindings = BindingsRequest{
        BindingsRequest::ReplaceWithPolicy{std::move(recorded->targets), recorded->policy}};
    if (auto checked = candidate_replacement_preflight(session, *image, *entry, bindings);
        !checked) {
      return refuse(std::move(checked.error()));
    }
    request.kind = EditorRequest::Import{std::move(bindings), std::move(*entry),
                                         session.host.authoring, session_allocations(session)};
  } else {
    if (auto checked = candidate_replacement_preflight(session, *image, *entry, bindings);
        !checked) {
      return refuse(std::move(checked.error()));
    }
    request.kind =
        EditorRequest::Admit{std::move(bindings), session.sound.current, std::move(*entry),
                             session.host.authoring, session_allocations(session)};
  }
  PreparedHistoryStep step;
  if (undo) {
    step.kind = PreparedHistoryStep::Undo{};
  } else {
    step.kind = PreparedHistoryStep::Redo{};
  }
  auto ticket = pending_edit_begin(session, std::move(*image), snapshot.status, snapshot.fence,
                                   std::move(request), std::move(step));
  if (!ticket) return refuse(std::move(ticket.error()));
  return std::optional<PreparedTicket>{std::move(*ticket)};
}

}  // namespace

AllocationHistory session_allocations(const EditorSession& session) {
  return synth_host::allocation_history_derive(session.sound.reservations);
}

AllocationHistory result_allocations(const sound::AuthoringResult& result) {
  sound::Reservations counters = result.allocations;
  if (result.document) sound::measure_sound_identity_reservations(counters, *result.document);
  return synth_host::allocation_history_derive(counters);
}

SessionResult<synth_host::ValidatedHostState> candidate_replacement_plan(
    const EditorSession& session, const HostImage& image,
    const sound::SealedSoundDocument& candidate, const BindingsRequest& bindings) {
  // The image's state was validated when it was accepted, and a rebuild
  // around another sound keeps that state: only the candidate's identities
  // are new here.
  if (auto fits = host_image_identities_fit(image, candidate); !fits) {
    return refuse(EditorSessionError::host(fits.error()));
  }
  if (auto fits = sound::sound_resource_fit(session.resources, candidate); !fits) {
    return refuse(EditorSessionError::sound(fits.error()));
  }
  auto planned = synth_host::host_document_replace(
      image.validated, sound::program_patch(*candidate.patch()), *candidate.effects(), bindings);
  if (!planned) return refuse(EditorSessionError::host(planned.error()));
  return std::move(*planned);
}

SessionResult<void> candidate_replacement_preflight(const EditorSession& session,
                                                    const HostImage& image,
                                                    const sound::SealedSoundDocument& candidate,
                                                    const BindingsRequest& bindings) {
  auto planned = candidate_replacement_plan(session, image, candidate, bindings);
  if (!planned) return refuse(std::move(planned.error()));
  return {};
}

SessionResult<PreparedTicket> prepare_sound_edit(EditorSession& session,
                                                 const HostSnapshot& snapshot,
                                                 sound::AuthoringResult transaction,
                                                 BindingsRequest bindings) {
  if (session.pending) return refuse(pending_error());
  auto changes = sound::sound_edit_commit_preflight(session.sound, transaction);
  if (!changes) return refuse(EditorSessionError::sound(changes.error()));
  auto image = host_snapshot_check_current(session, snapshot);
  if (!image) return refuse(std::move(image.error()));
  EditorRequest request;
  if (*changes) {
    if (!transaction.document) return refuse(EditorSessionError::fixed(kMissingPreparedSoundText));
    if (auto checked =
            candidate_replacement_preflight(session, *image, *transaction.document, bindings);
        !checked) {
      return refuse(std::move(checked.error()));
    }
    request.kind =
        EditorRequest::Admit{std::move(bindings), session.sound.current, *transaction.document,
                             session.host.authoring, result_allocations(transaction)};
  } else {
    if (!bindings_request_is_unchanged(bindings)) {
      return refuse(EditorSessionError::fixed(kBindingEditsNeedSoundText));
    }
    request.kind = EditorRequest::Reserve{session.host.authoring, result_allocations(transaction)};
  }
  PreparedHistoryStep step{PreparedHistoryStep::Edit{std::move(transaction), *changes}};
  return pending_edit_begin(session, std::move(*image), snapshot.status, snapshot.fence,
                            std::move(request), std::move(step));
}

SessionResult<std::optional<PreparedTicket>> prepare_history_undo(EditorSession& session,
                                                                  const HostSnapshot& snapshot,
                                                                  BindingsRequest bindings) {
  return prepare_history_step(session, snapshot, std::move(bindings),
                              sound::HistoryDirection::Undo);
}

SessionResult<std::optional<PreparedTicket>> prepare_history_redo(EditorSession& session,
                                                                  const HostSnapshot& snapshot,
                                                                  BindingsRequest bindings) {
  return prepare_history_step(session, snapshot, std::move(bindings),
                              sound::HistoryDirection::Redo);
}

SessionResult<PreparedTicket> sound_import_prepare(EditorSession& session,
                                                   const HostSnapshot& snapshot,
                                                   sound::AuthoringResult transaction,
                                                   std::vector<Target> selection,
                                                   NewTargetPolicy policy) {
  if (session.pending) return refuse(pending_error());
  auto changes = sound::sound_edit_commit_preflight(session.sound, transaction);
  if (!changes) return refuse(EditorSessionError::sound(changes.error()));
  if (!*changes) return refuse(EditorSessionError::fixed(kImportUnchangedText));
  if (!transaction.document) return refuse(EditorSessionError::fixed(kMissingImportedSoundText));
  auto image = host_snapshot_check_current(session, snapshot);
  if (!image) return refuse(std::move(image.error()));
  BindingsRequest bindings{BindingsRequest::ReplaceWithPolicy{selection, policy}};
  if (auto checked =
          candidate_replacement_preflight(session, *image, *transaction.document, bindings);
      !checked) {
    return refuse(std::move(checked.error()));
  }
  EditorRequest request{EditorRequest::Import{std::move(bindings), *transaction.document,
                                              session.host.authoring,
                                              result_allocations(transaction)}};
  BindingSide before{exposed_targets(session.host.validated.state),
                     session.host.validated.state.new_target_policy};
  BindingSide after{std::move(selection), policy};
  PreparedHistoryStep step{PreparedHistoryStep::Transaction{std::move(transaction),
                                                            std::move(before), std::move(after)}};
  return pending_edit_begin(session, std::move(*image), snapshot.status, snapshot.fence,
                            std::move(request), std::move(step));
}

}  // namespace veltrane::editor
