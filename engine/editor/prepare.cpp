/*
 * Turns a sound edit, an undo or redo step, or an import into the session's pending edit. The
 * paths share a shape: refuse if an edit is already pending, settle the document, check that the
 * snapshot is still current, try the replacement in advance when a document is to be sent, then
 * hand request and history step to pending_edit_begin. The request kind depends on the case: Admit
 * or Import carries a document, Reserve carries allocations without one. A refusal along the way
 * returns before pending_edit_begin is reached.
 */
#include "engine/editor/prepare.hpp"

#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/sound/edit/design_edit.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/sound_checks.hpp"
#include "core/synth_host/host_state/allocation_tracker.hpp"
#include "engine/editor/receipts.hpp"

namespace veltrane::editor {
namespace {

EditorSessionError pending_error() {
  return EditorSessionError{EditorSessionError::Kind::AdmissionPending, {}};
}

// Shared body of undo and redo. It peeks at the history entry without taking it, so a refusal
// leaves the history where it was; the direction travels in the step that goes with the request.
SessionResult<std::optional<PreparedTicket>> prepare_history_step(
    EditorSession& session, const HostSnapshot& snapshot, BindingsRequest bindings,
    sound::HistoryDirection direction) {
  if (session.pending) return refuse(pending_error());
  const bool undo = direction == sound::HistoryDirection::Undo;
  std::optional<sound::SealedSoundDocument> entry =
      undo ? sound::peek_undo_document(session.sound) : sound::peek_redo_document(session.sound);
  // An empty history is success without a ticket. This comes before the snapshot check, so a stale
  // snapshot is not reported when there is nothing to step to.
  if (!entry) return std::optional<PreparedTicket>{};
  if (session.sound.revision == sound::kRevisionExhausted) {
    return refuse(EditorSessionError{EditorSessionError::Kind::IdentitiesExhausted, {}});
  }
  auto image = host_snapshot_check_current(session, snapshot);
  if (!image) return refuse(std::move(image.error()));
  const sound::SoundHistoryKey key = sound::sound_history_key(session.sound, direction);
  std::optional<BindingSide> recorded = binding_history_side(session, key, direction);
  EditorRequest request;
  // Bindings recorded for this history key take precedence over the caller's, which are then
  // overwritten. The entry goes out as an Import with the recorded targets and policy; otherwise
  // it is an Admit with the caller's bindings, which also names the session's current sound.
  if (recorded) {
    bindings = BindingsRequest{
        BindingsRequest::ReplaceWithPolicy{std::move(recorded->targets), recorded->policy}};
    // The check takes entry and bindings by const reference and must run before the request below,
    // which moves both away.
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

// The host_kept lookups read one value from a patch or effect document and return empty when its
// owner is missing. host_value_edits runs them on three documents, so an empty result is compared
// like a value.
std::optional<synth::ParameterValue> host_kept_value(const synth::Patch& patch,
                                                     const synth::ParameterKey& key) {
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id == key.node) return synth::parameter_values_get(node.parameters, key.parameter);
  }
  return std::nullopt;
}

const synth::NodeSpec* host_kept_node(const synth::Patch& patch, synth::NodeId id) {
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

std::optional<synth::MappingValue> host_kept_macro(const synth::Patch& patch, std::uint32_t id) {
  for (const synth::MacroSpec& macro : patch.macros) {
    if (macro.id == id) return macro.value;
  }
  return std::nullopt;
}

std::optional<double> host_kept_effect(const fx::EffectDocument* effects,
                                       const fx::EffectParameterKey& key) {
  // No effect document counts as one without the parameter, so a state that has no output effects
  // needs no special case in the caller.
  if (effects == nullptr) return std::nullopt;
  for (const fx::EffectNodeSpec& node : effects->nodes) {
    if (node.id != key.node) continue;
    const auto found = node.parameters.find(key.parameter);
    if (found == node.parameters.end()) return std::nullopt;
    return found->second;
  }
  return std::nullopt;
}

// The values the host holds on its slots that the edit leaves as the
// session's document has them. The host changes a bound value through its
// own gestures, which the editor's document does not record; an edit that
// took the document's value back would undo the host's change.
std::vector<sound::DesignEdit> host_value_edits(const sound::SealedSoundDocument& current,
                                                const sound::SealedSoundDocument& candidate,
                                                const synth_host::State& live) {
  using synth_host::Target;
  // A three-way comparison for each bound slot: live is what the host holds, before is the
  // session's document, after is the edit's. A host value is carried over where live differs from
  // before and after still equals before. With before 0.5 and live 0.8, an edit that leaves 0.5
  // gets 0.8, while an edit that sets 0.3 keeps its 0.3.
  const synth::Patch before = sound::program_patch(*current.patch());
  const synth::Patch after = sound::program_patch(*candidate.patch());
  const fx::EffectDocument* live_effects = live.output_effects ? &*live.output_effects : nullptr;
  std::vector<sound::DesignEdit> edits;
  for (const auto& binding : live.bindings) {
    if (!binding) continue;
    if (const auto* p = std::get_if<Target::Parameter>(&binding->kind)) {
      const auto host = host_kept_value(live.patch, p->key);
      const auto authored = host_kept_value(before, p->key);
      const synth::NodeSpec* node = host_kept_node(after, p->key.node);
      // The node must still exist in the edit's document and hold its parameters in the host's
      // domain, since the edit built below is typed by that domain. An authored value may be
      // empty: if before and after both lack it, the host's value is still carried over.
      if (!host || host == authored || node == nullptr ||
          host_kept_value(after, p->key) != authored ||
          host->domain() != node->parameters.domain()) {
        continue;
      }
      if (host->domain() == synth::ParameterDomain::Binary64) {
        edits.push_back(
            {sound::DesignEdit::Parameter64{p->key.node, p->key.parameter, host->widened()}});
      } else {
        // widened() gives the value in the wide type, so it is narrowed again for the 32-bit edit.
        edits.push_back({sound::DesignEdit::Parameter32{p->key.node, p->key.parameter,
                                                        static_cast<float>(host->widened())}});
      }
    } else if (const auto* m = std::get_if<Target::Macro>(&binding->kind)) {
      const auto host = host_kept_macro(live.patch, m->id);
      const auto authored = host_kept_macro(before, m->id);
      // Unlike a parameter, a macro must be present in the session's document. As after must equal
      // that value, the macro is then known to exist in the edit's document too.
      if (!host || !authored || host == authored || host_kept_macro(after, m->id) != authored) {
        continue;
      }
      edits.push_back({sound::DesignEdit::MacroValue{m->id, *host}});
    } else if (const auto* e = std::get_if<Target::OutputEffect>(&binding->kind)) {
      const auto host = host_kept_effect(live_effects, e->key);
      const auto authored = host_kept_effect(current.effects().get(), e->key);
      if (!host || host == authored ||
          host_kept_effect(candidate.effects().get(), e->key) != authored) {
        continue;
      }
      edits.push_back({sound::DesignEdit::Effect{sound::EffectEdit{
          sound::EffectEdit::SetParameter{e->key.node, e->key.parameter, *host}}}});
    }
  }
  return edits;
}

// The edit's document with the host's values kept (see above).
SessionResult<sound::AuthoringResult> keep_host_values(const EditorSession& session,
                                                       const HostSnapshot& snapshot,
                                                       sound::AuthoringResult result) {
  if (!result.document) return result;
  const std::vector<sound::DesignEdit> edits =
      host_value_edits(session.sound.current, *result.document, snapshot.document.state);
  if (edits.empty()) return result;
  // The transaction is begun from the session to get its form and the edit's label, then document
  // and allocations are replaced by the edit's own. Without that the host's values would be
  // applied to the session's document and the edit itself would be lost.
  sound::SoundEditTransaction transaction =
      sound::begin_sound_edit_transaction(session.sound, result.label);
  transaction.document = *result.document;
  transaction.allocations = result.allocations;
  auto kept = sound::apply_sound_edits(std::move(transaction), edits);
  if (!kept) return refuse(EditorSessionError::sound(kept.error()));
  return std::move(*kept);
}

}  // namespace

AllocationHistory session_allocations(const EditorSession& session) {
  return synth_host::allocation_history_derive(session.sound.reservations);
}

AllocationHistory result_allocations(const sound::AuthoringResult& result) {
  // Starts from the counters the edit carries and measures its document into a copy, so the
  // history also covers identities found in the document. Without a document the counters stand
  // alone.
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
  // The cheaper questions of identities and resources are settled before the replacement is
  // planned, and each refusal keeps its origin: a host error for identities, a sound error for
  // resources.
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
  // Runs the whole plan and discards the planned state, so a request is refused here for the same
  // reasons as in candidate_replacement_plan.
  auto planned = candidate_replacement_plan(session, image, candidate, bindings);
  if (!planned) return refuse(std::move(planned.error()));
  return {};
}

SessionResult<PreparedTicket> prepare_sound_edit(EditorSession& session,
                                                 const HostSnapshot& snapshot,
                                                 sound::AuthoringResult transaction,
                                                 BindingsRequest bindings) {
  if (session.pending) return refuse(pending_error());
  // Host values are merged before the commit preflight, so whether the sound changed is decided on
  // the document that will be sent. The snapshot has not been checked yet at this point; if it
  // turns out stale, the check below refuses the edit and the merged result is dropped.
  auto kept = keep_host_values(session, snapshot, std::move(transaction));
  if (!kept) return refuse(std::move(kept.error()));
  transaction = std::move(*kept);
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
    // The document is copied, not moved, because the transaction goes whole into the history step
    // further down.
    request.kind =
        EditorRequest::Admit{std::move(bindings), session.sound.current, *transaction.document,
                             session.host.authoring, result_allocations(transaction)};
  } else {
    // With an unchanged sound the request just reserves the edit's allocations. Reserve has no
    // place for bindings, so a binding change is refused here instead of being dropped silently.
    if (!bindings_request_is_unchanged(bindings)) {
      return refuse(EditorSessionError::fixed(kBindingEditsNeedSoundText));
    }
    request.kind = EditorRequest::Reserve{session.host.authoring, result_allocations(transaction)};
  }
  // The change flag goes along with the transaction, so the step itself tells an edit that altered
  // the sound from one that reserved identities.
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

// Differs from prepare_sound_edit in three ways: the host's values are not merged into the
// document, an unchanged sound is refused, and the bindings are replaced by the given selection
// and policy instead of being the caller's request.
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
  // The selection is copied here because it is needed again for the after side, where it is moved.
  BindingsRequest bindings{BindingsRequest::ReplaceWithPolicy{selection, policy}};
  if (auto checked =
          candidate_replacement_preflight(session, *image, *transaction.document, bindings);
      !checked) {
    return refuse(std::move(checked.error()));
  }
  // The document is copied and the allocations are derived while the transaction is still whole;
  // it is moved into the step below, so this order must stay.
  EditorRequest request{EditorRequest::Import{std::move(bindings), *transaction.document,
                                              session.host.authoring,
                                              result_allocations(transaction)}};
  // The two sides of the binding change: before takes the targets and policy from the session's
  // accepted host state, after takes those of the import. They travel with the transaction, so the
  // step describes the bindings as well as the sound.
  BindingSide before{exposed_targets(session.host.validated.state),
                     session.host.validated.state.new_target_policy};
  BindingSide after{std::move(selection), policy};
  PreparedHistoryStep step{PreparedHistoryStep::Transaction{std::move(transaction),
                                                            std::move(before), std::move(after)}};
  return pending_edit_begin(session, std::move(*image), snapshot.status, snapshot.fence,
                            std::move(request), std::move(step));
}

}  // namespace veltrane::editor
