/*
 * Decides whether the host's answer to a pending edit may take effect, and applies it if so.
 * editor_response_match matches the answer to the ticket, then sends an admitted document through
 * admission_receipt_check and editor_admission_check, or a reserved one through
 * reservation_receipt_check. These compare the returned document with the image and request stored
 * when the edit began, and build a new HostImage without touching the session. Only after they
 * pass is the pending edit taken out, the local history committed and the image adopted, in that
 * order, because adoption looks at the history as it stands after the commit.
 */
#include "engine/editor/receipts.hpp"

#include <limits>
#include <set>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/sound/sound_checks.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "core/synth_host/host_state/allocations.hpp"
#include "core/synth_host/host_state/prepare.hpp"
#include "engine/editor/exposure.hpp"
#include "engine/editor/prepare.hpp"

namespace veltrane::editor {
namespace {

// Null for an undo, redo or exposure step, which carry no authoring result. editor_response_match
// takes null to mean that there is nothing to preflight.
const sound::AuthoringResult* step_result(const PreparedHistoryStep& step) {
  if (const auto* import = std::get_if<PreparedHistoryStep::Transaction>(&step.kind)) {
    return &import->result;
  }
  if (const auto* edit = std::get_if<PreparedHistoryStep::Edit>(&step.kind)) return &edit->result;
  return nullptr;
}

// Of a state that passed validation.
AllocationHistory effective_history(const synth_host::State& state) {
  return synth_host::allocation_history_effective(state);
}

// The prepared history with the requested allocations folded in.
AllocationHistory expected_history(const HostImage& prepared, const AllocationHistory& requested) {
  // Merges into a copy, so the prepared image keeps its own history. If the request adds nothing,
  // the result equals the prepared history, which reservation_receipt_check reads as a reservation
  // that does not grow.
  AllocationHistory expected = effective_history(prepared.validated.state);
  (void)synth_host::allocation_history_merge(expected, requested);
  return expected;
}

const AllocationHistory& request_allocations(const EditorRequest& request) {
  if (const auto* admit = std::get_if<EditorRequest::Admit>(&request.kind)) {
    return admit->allocations;
  }
  if (const auto* import = std::get_if<EditorRequest::Import>(&request.kind)) {
    return import->allocations;
  }
  // std::get throws for a request that is none of the three kinds. The returned reference points
  // into the request, so the request must outlive it.
  return std::get<EditorRequest::Reserve>(request.kind).allocations;
}

std::set<Target, synth_host::TargetLess> document_targets(const synth_host::State& state) {
  const auto catalogue = synth_host::host_control_catalogue(
      state.patch, synth_host::host_state_effect_document(state));
  return {catalogue.begin(), catalogue.end()};
}

// Compares entry by entry, so the same entries in another order count as different. Slot, target
// and normalization must match in every entry. The last active values matter only for targets in
// `known`: if one entry's normalized bits differ, the lists are still equal when its target is not
// in the document, and unequal when it is.
bool retained_lists_equal(const std::vector<synth_host::RetiredBinding>& a,
                          const std::vector<synth_host::RetiredBinding>& b,
                          const std::set<Target, synth_host::TargetLess>& known) {
  // Needed before the loop, which indexes `b` with positions of `a`.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    if (x.slot != y.slot || !(x.target == y.target) || !(x.normalization == y.normalization)) {
      return false;
    }
    if (known.contains(x.target) &&
        (x.last_active_physical_bits != y.last_active_physical_bits ||
         x.last_active_normalized_bits != y.last_active_normalized_bits)) {
      return false;
    }
  }
  return true;
}

// The index of the play mode's variant alternative, not its settings: two sounds in the same mode
// with different settings give the same class. A sound without a patch gives 0, the same as the
// first alternative.
std::size_t play_mode_class(const sound::SealedSoundDocument& sound) {
  return sound.patch() ? sound.patch()->play_mode.mode.index() : 0;
}

// First half of the check on an admitted document: revisions, policy and allocation history. It
// does not judge whether the sound or the bindings are the requested ones; editor_admission_check
// does that with the image returned here.
SessionResult<HostImage> admission_receipt_check(const EditorSession& session,
                                                 const PendingEdit& pending,
                                                 const HostDocument& returned) {
  const AuthoringRevision base = pending.image.authoring;
  const SessionRevision latest = pending.base_status.latest_admitted;
  // The authoring number must be exactly one past the prepared one, while the session number only
  // has to be higher. With authoring 7 and session 12 as the base, authoring 8 with session 13 or
  // 20 passes; authoring 9, or session 12, is refused. Testing for kLastNumber first keeps
  // `base.number + 1` from running past the last number.
  if (returned.authoring.owner != base.owner || base.number == kLastNumber ||
      returned.authoring.number != base.number + 1 || returned.session.owner != latest.owner ||
      returned.session.number <= latest.number) {
    return refuse(kInvalidAdmissionText);
  }
  const BindingsRequest* bindings = nullptr;
  const sound::SealedSoundDocument* candidate = nullptr;
  if (const auto* admit = std::get_if<EditorRequest::Admit>(&pending.request.kind)) {
    bindings = &admit->bindings;
    candidate = &admit->candidate;
  } else {
    const auto& import = std::get<EditorRequest::Import>(pending.request.kind);
    bindings = &import.bindings;
    candidate = &import.candidate;
  }
  // The policy stays as it was prepared unless the request replaces it explicitly, so a policy
  // change that nobody asked for is refused before an image is built.
  NewTargetPolicy policy = pending.image.validated.state.new_target_policy;
  if (const auto* replace = std::get_if<BindingsRequest::ReplaceWithPolicy>(&bindings->mode)) {
    policy = replace->policy;
  }
  if (returned.state.new_target_policy != policy) return refuse(kUnrequestedBindingText);
  auto identity = host_state_sound_identity(returned.state);
  // A state that carries the candidate's identity is paired with the candidate, any other with the
  // sound from before the edit. A mismatch is no refusal here, since the host may hold the
  // candidate with other values; editor_admission_check settles that.
  const bool holds_candidate = identity && *identity == candidate->identity();
  auto image = host_image_build(returned.state, holds_candidate ? *candidate : pending.image.sound,
                                session.resources);
  if (!image) return refuse(EditorSessionError::host(image.error()));
  // host_image_build receives only the state, so the revisions are added by hand.
  // adopt_admitted_state later reads the session revision from this image.
  image->session = returned.session;
  image->authoring = returned.authoring;
  AllocationHistory merged = effective_history(image->validated.state);
  // Keeps the returned history as it was before merging. If folding in the prepared and the
  // requested allocations changes nothing, the host already covers both; if it changes anything,
  // the host has dropped some. Extra allocations by the host are accepted here, unlike in a
  // reservation.
  const AllocationHistory before = merged;
  (void)synth_host::allocation_history_merge(merged,
                                             effective_history(pending.image.validated.state));
  (void)synth_host::allocation_history_merge(merged, request_allocations(pending.request));
  if (!(merged == before)) return refuse(kDiscardedHistoryText);
  return std::move(*image);
}

// Second half of the check on an admitted document: the returned sound must have the requested
// structure, and the bindings must be the ones the request leads to. It takes the image that
// admission_receipt_check built.
SessionResult<void> editor_admission_check(const EditorSession& session, const PendingEdit& pending,
                                           const HostImage& returned) {
  const BindingsRequest* bindings = nullptr;
  std::optional<sound::SealedSoundDocument> rebased;
  if (const auto* admit = std::get_if<EditorRequest::Admit>(&pending.request.kind)) {
    bindings = &admit->bindings;
    // The returned sound and the baseline must both fit the limits. The candidate gets the same
    // test inside the value transfer below.
    for (const sound::SealedSoundDocument* fits : {&returned.sound, &admit->baseline}) {
      if (auto fit = sound::sound_resource_fit(session.resources, *fits); !fit) {
        return refuse(EditorSessionError::sound(fit.error()));
      }
    }
    // The candidate takes on the returned document's values before the comparison, so node and
    // macro values that moved on the host during the edit do not make the admission look
    // unrequested. An import skips this and is compared as it was requested.
    auto transferred = candidate_value_transfer_from_state(returned.validated.state,
                                                           admit->candidate, session.resources);
    if (!transferred) return refuse(std::move(transferred.error()));
    rebased = std::move(*transferred);
  } else {
    const auto& import = std::get<EditorRequest::Import>(pending.request.kind);
    bindings = &import.bindings;
    rebased = import.candidate;
  }
  if (!sound::sound_structure_equal(*rebased, returned.sound)) return refuse(kUnrequestedSoundText);
  // Works out the expected bindings from the image prepared before the edit and the sound the host
  // returned, not from the returned bindings, which are what is being tested.
  auto expected = candidate_replacement_plan(session, pending.image, returned.sound, *bindings);
  if (!expected) return refuse(std::move(expected.error()));
  const synth_host::State& want = expected->state;
  const synth_host::State& got = returned.validated.state;
  const auto known = document_targets(got);
  // Live bindings, omissions and policy must match exactly. Retired and dormant entries go through
  // retained_lists_equal, which overlooks last active values of targets the returned document does
  // not contain.
  if (!(want.bindings == got.bindings) || !(want.absent_omissions == got.absent_omissions) ||
      want.new_target_policy != got.new_target_policy ||
      !retained_lists_equal(want.retired_bindings, got.retired_bindings, known) ||
      !retained_lists_equal(want.dormant_bindings, got.dormant_bindings, known)) {
    return refuse(kUnrequestedBindingText);
  }
  return {};
}

// A reservation may add allocations and nothing else, so this is stricter than an admission: the
// history must equal the expected one rather than merely cover it, and the session revision,
// bindings and sound structure must stay as prepared.
SessionResult<HostImage> reservation_receipt_check(const EditorSession& session,
                                                   const PendingEdit& pending,
                                                   const HostDocument& returned) {
  const HostImage& prepared = pending.image;
  const AuthoringRevision base = prepared.authoring;
  const AllocationHistory& requested = request_allocations(pending.request);
  const AllocationHistory expected = expected_history(prepared, requested);
  // False when the prepared history already covers everything requested. The host then has nothing
  // to record, and its authoring revision must not move.
  const bool grows = !(expected == effective_history(prepared.validated.state));
  const bool advanced = returned.authoring.owner == base.owner && base.number != kLastNumber &&
                        returned.authoring.number == base.number + 1;
  // With authoring 7 as the base, a growing reservation must return 8 and one that adds nothing
  // must return 7. The session revision has to stay the same in both cases.
  if ((grows && !advanced) || (!grows && returned.authoring != base) ||
      returned.session != prepared.session) {
    return refuse(kInvalidReservationText);
  }
  auto image = host_image_build(returned.state, prepared.sound, session.resources);
  if (!image) return refuse(EditorSessionError::host(image.error()));
  image->session = returned.session;
  image->authoring = returned.authoring;
  const synth_host::State& got = image->validated.state;
  const synth_host::State& old = prepared.validated.state;
  if (!(effective_history(got) == expected)) return refuse(kUnrequestedHistoryText);
  // Retired and dormant lists are compared in full here, last active values included.
  if (!(got.bindings == old.bindings) || !(got.retired_bindings == old.retired_bindings) ||
      !(got.dormant_bindings == old.dormant_bindings) ||
      !(got.absent_omissions == old.absent_omissions) ||
      got.new_target_policy != old.new_target_policy) {
    return refuse(kReservationBindingsText);
  }
  // The programs' play mode decides how the voice pool is laid out.
  if (play_mode_class(image->sound) != play_mode_class(prepared.sound) ||
      got.patch.play_mode.mode.index() != old.patch.play_mode.mode.index()) {
    return refuse(kReservationTopologyText);
  }
  // Node and macro values may have moved since the edit was prepared, so the prepared sound first
  // takes on the returned values. It is then compared with a sound built from the returned state
  // alone: `image` was built with the prepared sound supplied, hence the second build with no
  // sound.
  auto rebased = candidate_value_transfer_from_state(got, prepared.sound, session.resources);
  if (!rebased) return refuse(std::move(rebased.error()));
  auto returned_sound = host_image_build(got, std::nullopt, session.resources);
  if (!returned_sound) return refuse(EditorSessionError::host(returned_sound.error()));
  if (!sound::sound_structure_equal(*rebased, returned_sound->sound)) {
    return refuse(kReservationStructureText);
  }
  return std::move(*image);
}

// Stores the value in the precision of the target's own domain. In a binary32 document 0.1 is
// rounded to the nearest float, about 0.10000000149.
void write_parameter(synth::ParameterValues& values, synth::ParameterId key, double value) {
  if (values.domain() == synth::ParameterDomain::Binary64) {
    synth::parameter_values_set(values, key, synth::ParameterValue::binary64(value));
  } else {
    synth::parameter_values_set(values, key,
                                synth::ParameterValue::binary32(static_cast<float>(value)));
  }
}

}  // namespace

// Copies values into a clone of the candidate's patch and recompiles only if something changed.
// Nodes and macros found only in the candidate keep their values, and those found only in the
// returned state are ignored, so the candidate's structure is preserved.
SessionResult<sound::SealedSoundDocument> candidate_value_transfer_from_state(
    const synth_host::State& returned, const sound::SealedSoundDocument& candidate,
    const ResourceHandle& resources) {
  if (auto fit = sound::sound_resource_fit(resources, candidate); !fit) {
    return refuse(EditorSessionError::sound(fit.error()));
  }
  const synth::Patch& source = returned.patch;
  const synth::Patch original = sound::program_patch(*candidate.patch());
  synth::Patch copy = original;
  for (const synth::NodeSpec& node : source.nodes) {
    for (synth::NodeSpec& target : copy.nodes) {
      // The kind must match as well as the id, because the parameter keys come from the catalogue
      // of that kind.
      if (target.id != node.id || !(target.kind == node.kind)) continue;
      for (const synth::ParameterDescriptor& descriptor :
           synth::parameter_catalog_for_node(node.kind)) {
        // A parameter the returned node does not set is written as its default, not skipped. If
        // the candidate has 0.8, the returned node has no entry and the default is 0.5, the copy
        // gets 0.5.
        const auto authored = synth::parameter_values_get(node.parameters, descriptor.key);
        const double value = authored ? authored->widened() : descriptor.default_value;
        write_parameter(target.parameters, descriptor.key, value);
      }
    }
  }
  for (const synth::MacroSpec& macro : source.macros) {
    for (synth::MacroSpec& target : copy.macros) {
      if (target.id != macro.id) continue;
      const double value = macro.value.widened();
      target.value = target.value.is_binary64()
                         ? synth::MappingValue::binary64(value)
                         : synth::MappingValue::binary32(static_cast<float>(value));
    }
  }
  // Returning the candidate itself avoids a recompile and keeps its identity when the values
  // already agree.
  if (copy == original) return candidate;
  auto program = sound::recompile_sound_patch(copy, candidate.patch(), resources);
  if (!program) return refuse(EditorSessionError::sound(program.error()));
  // The effects are taken over from the candidate as they are; only node parameters and macro
  // values come from the returned state.
  auto sealed = sound::seal_sound_document(std::move(*program), *candidate.effects());
  if (!sealed) return refuse(EditorSessionError::sound(sealed.error()));
  return std::move(*sealed);
}

void binding_history_push(EditorSession& session, sound::SoundHistoryKey key, BindingSide before,
                          BindingSide after) {
  session.bindings.push_back(
      BindingHistoryEntry{std::move(key), std::move(before), std::move(after)});
}

// Finds the binding side that belongs to a sound history entry: undoing needs the bindings from
// before the edit, redoing those from after it. An empty key or one without an entry gives
// nullopt. Should a key occur twice, the entry pushed first wins.
std::optional<BindingSide> binding_history_side(const EditorSession& session,
                                                const sound::SoundHistoryKey& key,
                                                sound::HistoryDirection direction) {
  if (!key) return std::nullopt;
  for (const BindingHistoryEntry& entry : session.bindings) {
    if (entry.key != key) continue;
    return direction == sound::HistoryDirection::Undo ? entry.before : entry.after;
  }
  return std::nullopt;
}

void adopt_reserved_state(EditorSession& session, HostImage returned) {
  // Merged rather than replaced: the receipt proved the returned history
  // covers the local counters, and a merge can never hand an identity out
  // twice.
  sound::merge_reservations(session.sound.reservations, returned.tracker);
  // Moves the image away, so its tracker has to be merged before this point.
  session.host = std::move(returned);
}

// Adopts the image and waits for the host to render it. The revision is copied first because
// `returned` is moved into the session; session_status_acknowledge clears the wait later.
void adopt_admitted_state(EditorSession& session, HostImage returned) {
  const SessionRevision revision = returned.session;
  adopt_reserved_state(session, std::move(returned));
  session.awaiting_render = revision;
}

// Must run after the sound history has been committed, undone or redone. It drops binding entries
// whose key that history no longer holds, such as redo steps discarded by a new edit.
void adopt_admitted_exposure(EditorSession& session, HostImage returned) {
  std::erase_if(session.bindings, [&](const BindingHistoryEntry& entry) {
    return !sound::sound_history_holds_key(session.sound, entry.key);
  });
  // Both references are read before the adoption below, which overwrites session.host and empties
  // `returned`.
  const synth_host::State& old = session.host.validated.state;
  const synth_host::State& got = returned.validated.state;
  // The exposure undo and redo steps are dropped once the admitted bindings, retired bindings or
  // policy differ from the ones in the session, since they were recorded against the earlier set.
  if (!(exposed_targets(old) == exposed_targets(got)) || !(old.bindings == got.bindings) ||
      !(old.retired_bindings == got.retired_bindings) ||
      old.new_target_policy != got.new_target_policy) {
    session.exposure.undo.clear();
    session.exposure.redo.clear();
  }
  adopt_admitted_state(session, std::move(returned));
}

// Runs every check before it changes the session, so a failed check leaves the edit pending and
// the same ticket usable. A refusal by the host ends the edit but leaves the local histories as
// they were.
SessionResult<bool> editor_response_match(EditorSession& session, const PreparedTicket& ticket,
                                          EditorResponse response) {
  auto checked = pending_edit_check(session, ticket);
  if (!checked) return refuse(std::move(checked.error()));
  PendingEdit& pending = **checked;
  // An edit that was never marked as sent matches no response.
  if (!pending.sent || *pending.sent != response.id) return refuse(kOtherRequestText);
  // The revision and the counters were captured by pending_edit_begin. Any local sound edit or
  // reservation since then means that the prepared step no longer starts from the present history.
  if (session.sound.revision != pending.base_sound_revision ||
      !(session.sound.reservations == pending.base_counters)) {
    return refuse(kHistoryChangedText);
  }
  if (const sound::AuthoringResult* result = step_result(pending.step)) {
    // Asks whether the commit would succeed while the edit can still be left pending; the real
    // commit comes after the edit has been taken out.
    if (auto preflight = sound::sound_edit_commit_preflight(session.sound, *result); !preflight) {
      return refuse(EditorSessionError::sound(preflight.error()));
    }
  }
  if (auto* refused = std::get_if<EditorResponse::Refused>(&response.kind)) {
    // From here on `pending` must not be used. The ticket is spent, so another attempt needs a
    // newly prepared edit.
    session.pending.reset();
    switch (refused->kind) {
      case EditorResponse::Refused::Kind::Stale:
        return refuse(EditorSessionError::stale());
      case EditorResponse::Refused::Kind::Rejected:
        return refuse(EditorSessionError{EditorSessionError::Kind::AdmissionRejected,
                                         std::move(refused->reason)});
      case EditorResponse::Refused::Kind::Other:
        break;
    }
    return refuse(kUnsupportedRequestText);
  }
  const bool document_edit = std::holds_alternative<EditorRequest::Admit>(pending.request.kind) ||
                             std::holds_alternative<EditorRequest::Import>(pending.request.kind);
  const bool reserve = std::holds_alternative<EditorRequest::Reserve>(pending.request.kind);
  std::optional<HostImage> image;
  bool admitted = false;
  // The answer has to be of the kind that was asked for: admitted for Admit and Import, reserved
  // for Reserve. A reserved answer to an Admit request falls through to the mismatch below and
  // leaves the edit pending.
  if (auto* answer = std::get_if<EditorResponse::Admitted>(&response.kind);
      answer && document_edit) {
    auto receipt = admission_receipt_check(session, pending, answer->document);
    if (!receipt) return refuse(std::move(receipt.error()));
    if (auto fits = editor_admission_check(session, pending, *receipt); !fits) {
      return refuse(std::move(fits.error()));
    }
    image = std::move(*receipt);
    admitted = true;
  } else if (auto* reserved = std::get_if<EditorResponse::Reserved>(&response.kind);
             reserved && reserve) {
    auto receipt = reservation_receipt_check(session, pending, reserved->document);
    if (!receipt) return refuse(std::move(receipt.error()));
    image = std::move(*receipt);
  } else {
    return refuse(kMismatchedResultText);
  }

  base::ensure(session.pending.has_value(), "matching retained edit");
  // Moves the edit out before the commit so that its results can be consumed. The reset ends the
  // lifetime of the object `pending` refers to, and only `taken` is used afterwards.
  PendingEdit taken = std::move(*session.pending);
  session.pending.reset();
  bool changed = false;
  if (auto* import = std::get_if<PreparedHistoryStep::Transaction>(&taken.step.kind)) {
    // The undo key is read before and after the commit to find out whether a new undo entry
    // appeared. Bindings are recorded only for a new, non-empty key; if the commit adds no entry,
    // there is nothing to attach them to.
    const sound::SoundHistoryKey before =
        sound::sound_history_key(session.sound, sound::HistoryDirection::Undo);
    auto committed = sound::commit_sound_edit_transaction(session.sound, std::move(import->result));
    if (!committed) return refuse(EditorSessionError::sound(committed.error()));
    changed = *committed;
    const sound::SoundHistoryKey after =
        sound::sound_history_key(session.sound, sound::HistoryDirection::Undo);
    if (after && after != before) {
      binding_history_push(session, after, std::move(import->before), std::move(import->after));
    }
  } else if (auto* edit = std::get_if<PreparedHistoryStep::Edit>(&taken.step.kind)) {
    auto committed = sound::commit_sound_edit_transaction(session.sound, std::move(edit->result));
    if (!committed) return refuse(EditorSessionError::sound(committed.error()));
    changed = *committed;
  } else if (std::holds_alternative<PreparedHistoryStep::Undo>(taken.step.kind)) {
    // The local undo happens only now that the host has accepted it, so local history and host
    // document move together.
    changed = sound::sound_history_undo(session.sound);
  } else if (std::holds_alternative<PreparedHistoryStep::Redo>(taken.step.kind)) {
    changed = sound::sound_history_redo(session.sound);
  } else {
    // Uses adopt_admitted_state directly: adopt_admitted_exposure would see the changed bindings
    // and clear the exposure history that was just updated.
    auto& exposure = std::get<PreparedHistoryStep::Exposure>(taken.step.kind);
    exposure_history_apply(session.exposure, std::move(exposure.payload));
    adopt_admitted_state(session, std::move(*image));
    return true;
  }
  if (admitted) {
    adopt_admitted_exposure(session, std::move(*image));
  } else {
    // A reservation brings no new session revision, so awaiting_render is left alone.
    adopt_reserved_state(session, std::move(*image));
  }
  return changed;
}

}  // namespace veltrane::editor
