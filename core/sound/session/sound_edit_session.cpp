/*
 * Opens editing sessions on a sound, turns transactions into results and commits them. A
 * transaction copies the session's document, token, revision and reservations; the apply functions
 * build a new sealed document from that copy and return a result with the same base. Commit
 * compares this base with the session before changing anything, so work can be prepared away from
 * the session and is refused as stale if the session has moved on. Where there is a resource pool,
 * a new document's program is checked against it when the result is made and again on commit.
 */
#include "core/sound/session/sound_edit_session.hpp"

#include <utility>

#include "core/base/internal_error.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/compile/program_queries.hpp"

namespace veltrane::sound {
namespace {

constexpr std::string_view kRevisionsExhausted = "revision identities exhausted";

AuthoringError stale() { return AuthoringError{AuthoringError::StaleTransaction{}}; }

// Wrapped as a patch error, the same outer kind that compiled() returns, so callers meet pool
// refusals and compile failures in one place.
AuthoringError storage_refusal(storage::SynthesisStorageError error) {
  return AuthoringError{
      AuthoringError::Patch{synth::PatchDocumentError{synth::PatchDocumentError::Storage{error}}}};
}

// Only a program prepared under this very pool is admitted to it.
Authored<void> check_admitted(const synth::SharedProgram& program, const ResourcePool& pool) {
  // A session without a pool admits every program; the match is made only when there is a pool to
  // compare with.
  if (!pool) return {};
  // Only SameGeneration passes. Compatible assets are still refused, but with
  // UnadmittedPreparation instead of UnadmittedAssets, so a caller can tell the two cases apart.
  switch (synth::match_prepared_assets(program, pool.get())) {
    case synth::PreparedAssetMatch::SameGeneration:
      return {};
    case synth::PreparedAssetMatch::Compatible:
      return tl::unexpected(storage_refusal(storage::UnadmittedPreparation{}));
    case synth::PreparedAssetMatch::Foreign:
      break;
  }
  return tl::unexpected(storage_refusal(storage::UnadmittedAssets{}));
}

Authored<synth::SharedProgram> compiled(const synth::Patch& patch,
                                        const synth::PreviousProgramSources* previous,
                                        const ResourcePool& pool) {
  auto program = synth::compile_patch(patch, previous, pool);
  if (!program) return tl::unexpected(AuthoringError{AuthoringError::Patch{program.error()}});
  return std::move(*program);
}

// All three parts are needed. The token tells sessions apart, the revision tells document states
// apart, and the reservations catch a commit that consumed identities without changing the
// document, which leaves the revision as it was.
bool same_base(const SessionToken& token, std::uint64_t revision, const Reservations& reservations,
               const SessionToken& other_token, std::uint64_t other_revision,
               const Reservations& other_reservations) noexcept {
  return token == other_token && revision == other_revision && reservations == other_reservations;
}

// The last step of the edit and patch paths: it uses up the transaction, and a sealing failure
// returns before any result exists.
Authored<AuthoringResult> seal_and_replace(SoundEditTransaction transaction,
                                           synth::SharedProgram program,
                                           fx::EffectDocument effects) {
  auto sealed = seal_sound_document(std::move(program), std::move(effects));
  if (!sealed) return tl::unexpected(std::move(sealed.error()));
  return replace_transaction_document(std::move(transaction), std::move(*sealed));
}

Authored<AuthoringResult> apply_patch_with_effects(SoundEditTransaction transaction,
                                                   const synth::Patch& patch,
                                                   fx::EffectDocument effects) {
  // Offers the transaction's own program as the previous one. This must come before the
  // transaction is moved away below, since the call reads its document and pool.
  auto program =
      recompile_sound_patch(patch, transaction.document.patch(), transaction.resource_pool);
  if (!program) return tl::unexpected(std::move(program.error()));
  return seal_and_replace(std::move(transaction), std::move(*program), std::move(effects));
}

}  // namespace

SoundEditSession new_sound_edit_session(SealedSoundDocument document, std::uint64_t max_entries,
                                        std::uint64_t max_bytes, const Reservations& reservations,
                                        ResourcePool resource_pool) {
  // The given reservations may not cover this document, so it is measured on top of them:
  // maximum_node 5 and a document holding node 11 give 12. Measuring also has to precede the move
  // of the document below.
  Reservations measured = reservations;
  measure_sound_identity_reservations(measured, document);
  SealedSoundDocument saved = document;
  // Current and saved start as the same document, so a new session counts as saved. The fresh
  // token makes results from any other session stale here, even one at the same revision with
  // equal reservations.
  return SoundEditSession{
      SharedSoundHistory{SoundEditHistory{{}, {}, max_entries, max_bytes}},
      std::move(document),
      std::move(saved),
      std::make_shared<const SessionTokenTag>(),
      0,
      measured,
      std::move(resource_pool),
  };
}

// The null pool is kept in the session and copied into its transactions, so their results and
// commits skip the admission check as well.
SoundEditSession open_sound_edit_session(SealedSoundDocument document, std::uint64_t max_entries,
                                         std::uint64_t max_bytes) {
  return new_sound_edit_session(std::move(document), max_entries, max_bytes, default_reservations(),
                                nullptr);
}

Authored<SoundEditSession> open_sound_edit_session_in_pool(SealedSoundDocument document,
                                                           std::uint64_t max_entries,
                                                           std::uint64_t max_bytes,
                                                           const Reservations& reservations,
                                                           ResourcePool resource_pool) {
  // Checked here because new_sound_edit_session does not check admission itself.
  if (auto admitted = check_admitted(document.patch(), resource_pool); !admitted) {
    return tl::unexpected(std::move(admitted.error()));
  }
  return new_sound_edit_session(std::move(document), max_entries, max_bytes, reservations,
                                std::move(resource_pool));
}

Authored<SealedSoundDocument> seal_with_passthrough_effects(synth::SharedProgram program) {
  return seal_sound_document(std::move(program), fx::effect_document_passthrough());
}

Authored<SoundEditSession> open_sound_edit_session_from_program(synth::SharedProgram program,
                                                                std::uint64_t max_entries,
                                                                std::uint64_t max_bytes,
                                                                const Reservations& reservations,
                                                                ResourcePool resource_pool) {
  // The check comes first because sealing takes the program over, and a refused program then costs
  // no sealing.
  if (auto admitted = check_admitted(program, resource_pool); !admitted) {
    return tl::unexpected(std::move(admitted.error()));
  }
  auto sealed = seal_with_passthrough_effects(std::move(program));
  if (!sealed) return tl::unexpected(std::move(sealed.error()));
  return new_sound_edit_session(std::move(*sealed), max_entries, max_bytes, reservations,
                                std::move(resource_pool));
}

Authored<SoundEditSession> admit_patch_as_sound_document(const synth::Patch& patch,
                                                         std::uint64_t max_entries,
                                                         std::uint64_t max_bytes,
                                                         const Reservations& reservations,
                                                         ResourcePool resource_pool) {
  // Compiles under the same pool the session will hold; opening then checks the program's
  // admission to it. The pool is passed by reference here and moved only in the final call.
  auto program = compile_sound_patch(patch, resource_pool);
  if (!program) return tl::unexpected(std::move(program.error()));
  return open_sound_edit_session_from_program(std::move(*program), max_entries, max_bytes,
                                              reservations, std::move(resource_pool));
}

Authored<SoundEditSession> admit_patch_with_default_reservations(const synth::Patch& patch,
                                                                 std::uint64_t max_entries,
                                                                 std::uint64_t max_bytes) {
  return admit_patch_as_sound_document(patch, max_entries, max_bytes, default_reservations(),
                                       nullptr);
}

SoundEditTransaction begin_sound_edit_transaction(const SoundEditSession& session,
                                                  std::string_view label) {
  // The reservations go in twice: one copy takes the allocations made while editing, the other
  // stays as the base that the staleness test compares. Allocating from the base copy would make
  // the result stale.
  return SoundEditTransaction{
      std::string(label),   session.current,  session.session_token, session.reservations,
      session.reservations, session.revision, session.resource_pool,
  };
}

bool sound_transaction_is_current(const SoundEditTransaction& transaction,
                                  const SoundEditSession& session) noexcept {
  // Turns false after an undo, a redo or a commit that changed the document, as each raises the
  // revision.
  return same_base(transaction.session_token, transaction.base_revision,
                   transaction.base_reservations, session.session_token, session.revision,
                   session.reservations);
}

bool authoring_result_is_current(const SoundEditSession& session,
                                 const AuthoringResult& result) noexcept {
  return same_base(result.session_token, result.base_revision, result.base_reservations,
                   session.session_token, session.revision, session.reservations);
}

// Comparing allocations as well as the base means both transactions would hand out the same
// identities next. Two that began together differ here once one of them has allocated.
bool transactions_share_allocation_state(const SoundEditTransaction& a,
                                         const SoundEditTransaction& b) noexcept {
  return same_base(a.session_token, a.base_revision, a.base_reservations, b.session_token,
                   b.base_revision, b.base_reservations) &&
         a.allocations == b.allocations;
}

Authored<AuthoringResult> apply_sound_edits(SoundEditTransaction transaction,
                                            std::span<const DesignEdit> edits) {
  // Edits work on copies, so an early return on a failing edit discards everything done so far and
  // the sealed document stays as it was.
  fx::EffectDocument effects = *transaction.document.effects();
  // Made on the first patch edit only, so effect-only batches reuse the
  // program as it is.
  std::optional<synth::Patch> patch;
  for (const DesignEdit& edit : edits) {
    if (const auto* effect = std::get_if<DesignEdit::Effect>(&edit.kind)) {
      if (auto applied = apply_effect_edit(effects, effect->edit); !applied) {
        return tl::unexpected(std::move(applied.error()));
      }
      continue;
    }
    // Later patch edits in the batch build on this same copy, so an edit can refer to what an
    // earlier one added.
    if (!patch) patch = program_patch(*transaction.document.patch());
    if (auto applied = apply_design_edit(*patch, edit); !applied) {
      return tl::unexpected(std::move(applied.error()));
    }
  }
  // Effect-only batches come here, and so does an empty one, which is still sealed. The program
  // handle is cloned into a local because the next call moves the transaction away.
  if (!patch) {
    synth::SharedProgram program = transaction.document.patch().clone();
    return seal_and_replace(std::move(transaction), std::move(program), std::move(effects));
  }
  return apply_patch_with_effects(std::move(transaction), *patch, std::move(effects));
}

Authored<AuthoringResult> apply_patch_keeping_effects(SoundEditTransaction transaction,
                                                      const synth::Patch& patch) {
  // Copied into a local first: argument order is unspecified, so reading the effects within the
  // call below could happen after the transaction was moved from.
  fx::EffectDocument effects = *transaction.document.effects();
  return apply_patch_with_effects(std::move(transaction), patch, std::move(effects));
}

// The transaction's own effects are dropped; the new document gets the passthrough ones.
Authored<AuthoringResult> apply_patch_with_passthrough_effects(SoundEditTransaction transaction,
                                                               const synth::Patch& patch) {
  return apply_patch_with_effects(std::move(transaction), patch, fx::effect_document_passthrough());
}

// Every apply function in this file ends here, so this one admission check covers edited,
// recompiled and directly supplied documents.
Authored<AuthoringResult> replace_transaction_document(SoundEditTransaction transaction,
                                                       SealedSoundDocument document) {
  if (auto admitted = check_admitted(document.patch(), transaction.resource_pool); !admitted) {
    return tl::unexpected(std::move(admitted.error()));
  }
  std::optional<SealedSoundDocument> changed;
  // An equal sealed identity leaves the result without a document. Committing it then adds no
  // history entry and keeps the revision, but still hands over the allocations below.
  if (document.identity() != transaction.document.identity()) changed = std::move(document);
  return AuthoringResult{
      std::move(transaction.label),         std::move(changed),
      std::move(transaction.session_token), transaction.allocations,
      transaction.base_reservations,        transaction.base_revision,
  };
}

Authored<SoundEditTransaction> advance_transaction(const SoundEditTransaction& transaction,
                                                   const AuthoringResult& result) {
  // The result must come from the same base as the transaction, or the advanced state would
  // describe a commit that could not have followed from it.
  if (!same_base(transaction.session_token, transaction.base_revision,
                 transaction.base_reservations, result.session_token, result.base_revision,
                 result.base_reservations)) {
    return tl::unexpected(stale());
  }
  SoundEditTransaction next = transaction;
  // Follows what commit does to the session's reservations: merge the allocations, then cover the
  // new document. The advanced base has to equal the session's reservations after the real commit,
  // or later results in the chain would be refused as stale.
  merge_reservations(next.base_reservations, result.allocations);
  if (result.document) {
    measure_sound_identity_reservations(next.base_reservations, *result.document);
    // UINT64_MAX + 1 would wrap to revision 0, so the step is refused. Only the local copy has
    // been changed by now, and it is dropped.
    if (transaction.base_revision == kRevisionExhausted) return invalid_edit(kRevisionsExhausted);
    next.document = *result.document;
    // A result without a document keeps the base revision, as its commit would; one with a
    // document takes base 4 to 5.
    next.base_revision = transaction.base_revision + 1;
  }
  return next;
}

std::optional<SealedSoundDocument> authoring_result_document(const AuthoringResult& result) {
  return result.document;
}

Authored<bool> sound_edit_commit_preflight(const SoundEditSession& session,
                                           const AuthoringResult& result) {
  // Staleness is tested first, since the later answers mean something only for a result that
  // matches the session.
  if (!authoring_result_is_current(session, result)) return tl::unexpected(stale());
  if (session.revision == kRevisionExhausted) return invalid_edit(kRevisionsExhausted);
  if (!result.document) return false;
  if (auto admitted = check_admitted(result.document->patch(), session.resource_pool); !admitted) {
    return tl::unexpected(std::move(admitted.error()));
  }
  return result.document->identity() != session.current.identity();
}

Authored<bool> commit_sound_edit_transaction(SoundEditSession& session, AuthoringResult result) {
  // Every refusal has to stay above the merge below, which is the first change to the session. A
  // new check that can fail belongs up here, or a refused commit would leave the session half
  // changed.
  if (!authoring_result_is_current(session, result)) return tl::unexpected(stale());
  if (result.document) {
    if (auto admitted = check_admitted(result.document->patch(), session.resource_pool);
        !admitted) {
      return tl::unexpected(std::move(admitted.error()));
    }
    if (session.revision == kRevisionExhausted) return invalid_edit(kRevisionsExhausted);
  }
  // Done even without a document, so that identities handed out during the edit stay used. If this
  // raises a counter, other pending transactions become stale although the revision has not moved.
  merge_reservations(session.reservations, result.allocations);
  if (!result.document) return false;

  // Built while session.current is still the old document, which becomes the entry's before. The
  // new document is copied in because it is still needed below.
  SoundHistoryEntry entry =
      make_sound_history_entry(std::move(result.label), session.current, *result.document);
  // Covers identities the document holds that were not allocated through the transaction, as when
  // a whole patch was brought in.
  measure_sound_identity_reservations(session.reservations, *result.document);
  // edit() clones the history first if a background holder still shares it, so that holder does
  // not see the new entry.
  record_sound_history_entry(session.history.edit(), std::move(entry));
  // Already refused above for results with a document; this guards the increment, which would
  // otherwise wrap to 0 and reuse an early revision.
  base::ensure(session.revision != kRevisionExhausted,
               "commit preflight rejects revision exhaustion");
  session.current = std::move(*result.document);
  session.revision += 1;
  return true;
}

// Leaves history and revision alone, so pending results stay current and earlier steps can still
// be undone. Undoing past this point makes current differ from saved again.
void mark_sound_document_saved(SoundEditSession& session) { session.saved = session.current; }

Authored<synth::SharedProgram> compile_sound_patch(const synth::Patch& patch,
                                                   const ResourcePool& resource_pool) {
  return compiled(patch, nullptr, resource_pool);
}

Authored<synth::SharedProgram> recompile_sound_patch(const synth::Patch& patch,
                                                     const synth::SharedProgram& previous,
                                                     const ResourcePool& resource_pool) {
  // A null previous program has no sources to offer, so this becomes a first compile instead of a
  // null dereference.
  if (!previous) return compiled(patch, nullptr, resource_pool);
  // Passed on by pointer, so the local has to stay alive until compiled() returns.
  const synth::PreviousProgramSources sources = previous->previous_sources();
  return compiled(patch, &sources, resource_pool);
}

}  // namespace veltrane::sound
