/*
 * Restores a saved recipe as a sound that is live in a session, and later varies that sound so
 * that the recipe's request draws its first values again. Two sets of node identities are in play:
 * those the recipe was authored with and those the session holds, joined by a correspondence.
 * Restoring settles the correspondence and freezes it with both baselines in one shared, constant
 * state. Varying maps the request back to authored identities, draws there, and maps each
 * resulting sound and change list forward again. Later transactions are paired with that same
 * state once they pass the currency check.
 */
#include "core/sound/variation/replay_variation.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "core/fx/graph/effect_document.hpp"

namespace veltrane::sound {
namespace {

constexpr std::uint64_t kSaturatedCost = std::numeric_limits<std::uint64_t>::max();

// Compares against the room left before adding, so the test itself cannot wrap. A sum past the
// limit sticks at the maximum instead of wrapping to a small cost that the budget check would
// accept.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > kSaturatedCost - b ? kSaturatedCost : a + b;
}

std::uint64_t twice_saturating(std::uint64_t a) { return add_saturating(a, a); }

// Restoring reports SoundDesignError and varying reports VariationError, so a failure from the
// authoring layer is wrapped differently on each path.
SoundDesignError design_error(AuthoringError error) {
  return SoundDesignError{SoundDesignError::Design{std::move(error)}};
}

SoundDesignError design_invalid(std::string message) {
  return design_error(AuthoringError{AuthoringError::Invalid{std::move(message)}});
}

SoundDesignError variation_failure(const VariationError& error) {
  return SoundDesignError{SoundDesignError::Variation{error}};
}

VariationError authoring_failure(AuthoringError error) {
  return VariationError{VariationError::Authoring{std::move(error)}};
}

// What both ways of binding hand back, so the rest of the restore does not depend on which was
// taken. `document` is filled in even when `result` carries no document.
struct BoundBaseline {
  AuthoringResult result;
  SealedSoundDocument document;
  Correspondence correspondence;
};

// Checks the saved binding against the recipe's own baseline before anything is installed. The
// caller's transaction is only read; the merge and the replacement work on a copy, so a failure at
// any step leaves it as it was.
tl::expected<BoundBaseline, SoundDesignError> bind_saved_identities(
    const std::string& binding_text, const SealedSoundDocument& authored,
    const SoundEditTransaction& transaction) {
  auto binding = decode_replay_binding_text(binding_text);
  if (!binding) return tl::unexpected(SoundDesignError{SoundDesignError::Json{binding.error()}});
  auto decoded = decode_replay_binding(*binding, transaction.resource_pool);
  if (!decoded) return tl::unexpected(std::move(decoded.error()));
  auto remapped = remap_sound_identities(decoded->correspondence, authored, decoded->bound_baseline,
                                         transaction.resource_pool);
  if (!remapped) return tl::unexpected(design_error(std::move(remapped.error())));
  // Rewriting the authored sound through the saved correspondence has to give the bound baseline
  // itself. A binding that belongs to another recipe, or whose pairs were altered, stops here.
  if (remapped->identity() != decoded->bound_baseline.identity()) {
    return tl::unexpected(
        design_invalid("replay correspondence does not match its authored baseline"));
  }
  // Measuring the bound sound into a copy of the decoded history must change nothing. A difference
  // means the sound holds an identity the history does not account for.
  Reservations measured = decoded->reservations;
  measure_sound_identity_reservations(measured, decoded->bound_baseline);
  if (measured != decoded->reservations) {
    return tl::unexpected(design_invalid("replay history omits bound identities"));
  }
  SoundEditTransaction copy = transaction;
  // The saved history is merged before the document is replaced, so that the replacement already
  // works with the identities the binding has used.
  merge_reservations(copy.allocations, decoded->reservations);
  auto result = replace_transaction_document(std::move(copy), decoded->bound_baseline);
  if (!result) return tl::unexpected(design_error(std::move(result.error())));
  return BoundBaseline{std::move(*result), std::move(decoded->bound_baseline),
                       std::move(decoded->correspondence)};
}

// Equal as collections of whole records (key and bounds), order aside.
bool same_targets(const std::vector<VariationTarget>& a, const std::vector<VariationTarget>& b) {
  // The three-iterator is_permutation needs a second range at least as long as the first, hence
  // the size test before it. Repeated targets count: A, A, B does not match A, B, B.
  return a.size() == b.size() && std::is_permutation(a.begin(), a.end(), b.begin());
}

}  // namespace

tl::expected<BoundRecipeRestore, SoundDesignError> restore_bound_variation_recipe(
    const SavedVariationRecipe& recipe, const std::optional<std::string>& binding_text,
    const SoundEditTransaction& transaction, bool fresh) {
  auto restored = restore_variation_recipe(recipe, transaction.resource_pool);
  if (!restored) return tl::unexpected(std::move(restored.error()));
  const SealedSoundDocument& authored = restored->baseline;

  std::optional<BoundBaseline> bound;
  // `fresh` wins over a binding that is present, and its text is then not even decoded. Without a
  // binding, fresh identities are the only choice.
  if (fresh || !binding_text) {
    auto renumbered = renumber_sound_fresh_identities(transaction, authored);
    if (!renumbered) return tl::unexpected(design_error(std::move(renumbered.error())));
    bound = BoundBaseline{std::move(renumbered->result), std::move(renumbered->document),
                          std::move(renumbered->correspondence)};
  } else {
    auto saved = bind_saved_identities(*binding_text, authored, transaction);
    if (!saved) return tl::unexpected(std::move(saved.error()));
    bound = std::move(*saved);
  }

  // The result carries a document only when there is one to install; otherwise the allocations are
  // taken as they stand.
  Reservations reservations = bound->result.allocations;
  if (bound->result.document) {
    measure_sound_identity_reservations(reservations, *bound->result.document);
  }
  auto advanced = advance_transaction(transaction, bound->result);
  if (!advanced) return tl::unexpected(design_error(std::move(advanced.error())));
  // The recipe's request names nodes by authored identity. The state keeps that form, for matching
  // later requests, beside this one in session identities.
  auto bound_request = remap_request_targets(restored->request, bound->correspondence.nodes,
                                             RemapDirection::Forward);
  if (!bound_request) return tl::unexpected(variation_failure(bound_request.error()));

  auto recipe_cost = saved_recipe_byte_cost(recipe);
  if (!recipe_cost) return tl::unexpected(std::move(recipe_cost.error()));
  auto wire = build_replay_binding_wire(bound->correspondence, reservations, bound->document);
  if (!wire) return tl::unexpected(std::move(wire.error()));
  auto wire_text = encode_replay_binding_text(*wire);
  if (!wire_text) {
    return tl::unexpected(SoundDesignError{SoundDesignError::Json{std::move(wire_text.error())}});
  }
  // The charge is two authored baselines, one bound baseline, the recipe once and the binding text
  // twice. With costs of 1000, 1100, 300 and 200 it comes to 2000 + 1100 + 300 + 400 = 3800.
  std::uint64_t cold_cost = twice_saturating(authored.byte_cost());
  cold_cost = add_saturating(cold_cost, bound->document.byte_cost());
  cold_cost = add_saturating(cold_cost, *recipe_cost);
  cold_cost = add_saturating(cold_cost, twice_saturating(wire_text->size()));

  // Tests the recipe's own candidate count with the cold cost that varying will charge again, so a
  // recipe too large to vary is refused at restore.
  if (auto budget =
          check_candidate_budget(restored->request.candidates, restored->request.targets.size(),
                                 bound->document.byte_cost(), cold_cost);
      !budget) {
    return tl::unexpected(
        variation_failure(VariationError{VariationError::CandidateLimit{budget.error()}}));
  }

  // The correspondence is moved into the state only now, after the request and the wire record
  // have been made from it.
  auto state = std::make_shared<const ReplayBindingState>(
      ReplayBindingState{restored->request, std::move(*bound_request), clone_saved_recipe(recipe),
                         authored, bound->document, std::move(bound->correspondence), reservations,
                         cold_cost, restored->candidate});
  return BoundRecipeRestore{std::move(bound->result),
                            BoundTransaction{std::move(*advanced), std::move(state)}};
}

VariationResult<VariationCandidateBatch> vary_sound_through_replay(
    const BoundTransaction& bound, const SoundEditTransaction& transaction,
    std::shared_ptr<const VariationRequest> request) {
  if (auto current = check_replay_binding_current(bound, transaction); !current) {
    return tl::unexpected(std::move(current.error()));
  }
  // Being current is not enough: candidates are built on `transaction`, so it must also share its
  // allocation state with the bound one.
  if (!transactions_share_allocation_state(bound.transaction, transaction)) {
    return tl::unexpected(authoring_failure(AuthoringError{AuthoringError::StaleTransaction{}}));
  }
  const ReplayBindingState& state = *bound.state;
  if (request->targets.size() > captured_parameter_count(*state.authored_baseline.patch())) {
    return tl::unexpected(
        variation_rejected("target count exceeds the captured parameter registry"));
  }
  auto authored_request =
      remap_request_targets(*request, state.correspondence.nodes, RemapDirection::Backward);
  if (!authored_request) return tl::unexpected(std::move(authored_request.error()));
  // When the mapped targets are the recipe's in another order, the recipe's order is put back, so
  // the request kept in the batch lists them as the recipe does: B, A becomes A, B.
  if (same_targets(authored_request->targets, state.request.targets)) {
    authored_request->targets = state.request.targets;
  }

  const ResourcePool& pool = transaction.resource_pool;
  // Draws are keyed by node identity, so sampling has to see the authored ones. If authored node 3
  // is bound as node 12, drawing on the session's sound would use 12 and give other values. This
  // separate session leaves the caller's alone.
  auto session =
      open_sound_edit_session_in_pool(state.authored_baseline, 0, 0, default_reservations(), pool);
  if (!session) return tl::unexpected(authoring_failure(std::move(session.error())));
  const SoundEditTransaction sampling =
      begin_sound_edit_transaction(*session, kOriginalSamplingLabel);
  auto targets = validate_variation_request(*authored_request, sampling);
  if (!targets) return tl::unexpected(std::move(targets.error()));
  if (auto budget = check_candidate_budget(authored_request->candidates, targets->size(),
                                           state.bound_baseline.byte_cost(), state.cold_cost);
      !budget) {
    return tl::unexpected(VariationError{VariationError::CandidateLimit{budget.error()}});
  }

  std::vector<VariationCandidate> candidates;
  for (std::uint8_t index = 0; index < authored_request->candidates; ++index) {
    DrawnCandidate drawn = draw_variation_candidate(sampling, *authored_request, index, *targets);
    auto program = recompile_sound_patch(drawn.patch, state.authored_baseline.patch(), pool);
    if (!program) return tl::unexpected(authoring_failure(std::move(program.error())));
    // Drawing alters only patch parameters, so the authored baseline's effects are sealed in as
    // they are, and the whole sound is then rewritten to bound identities.
    auto sealed = seal_sound_document(std::move(*program), *state.authored_baseline.effects());
    if (!sealed) return tl::unexpected(authoring_failure(std::move(sealed.error())));
    auto rewritten = remap_sound_identities(state.correspondence, *sealed, *sealed, pool);
    if (!rewritten) return tl::unexpected(authoring_failure(std::move(rewritten.error())));
    // Change records carry node identities too and must agree with the rewritten document. A node
    // without a pair fails the whole batch.
    for (VariationChange& change : drawn.changes) {
      const auto found = state.correspondence.nodes.find(change.key.node);
      if (found == state.correspondence.nodes.end()) {
        return tl::unexpected(variation_rejected("replay parameter correspondence is incomplete"));
      }
      change.key.node = found->second;
    }
    // Each candidate replaces the document of the same starting transaction, so none builds on the
    // one before it.
    auto result = replace_transaction_document(transaction, *rewritten);
    if (!result) return tl::unexpected(authoring_failure(std::move(result.error())));
    SealedSoundDocument document = result->document ? *result->document : transaction.document;
    candidates.push_back(VariationCandidate{std::move(*result), state.correspondence,
                                            std::move(drawn.changes), std::move(document)});
  }
  return VariationCandidateBatch{
      std::move(request), std::move(candidates), transaction.document,
      BoundBatch{bound, state.authored_baseline, std::move(*authored_request)}};
}

// Only the transaction is new; the state pointer is shared, so later variations still sample from
// the same authored baseline.
VariationResult<BoundTransaction> bind_replay_to_transaction(const BoundTransaction& bound,
                                                             SoundEditTransaction transaction) {
  if (auto current = check_replay_binding_current(bound, transaction); !current) {
    return tl::unexpected(std::move(current.error()));
  }
  return BoundTransaction{std::move(transaction), bound.state};
}

}  // namespace veltrane::sound
