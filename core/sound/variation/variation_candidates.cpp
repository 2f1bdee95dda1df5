/*
 * Draws candidate sounds for a variation request, limits what a batch may cost, and turns a chosen
 * candidate into a selection. Requests are validated first, then checked against the budget, and
 * only then drawn and built one candidate at a time. Each value starts from the target's baseline
 * and a unit number computed from seed, candidate, node and parameter name, so neither other
 * targets nor earlier candidates influence it. The drawing and budget functions are also used when
 * varying through a replay binding, where the sampling transaction holds the authored sound.
 */
#include "core/sound/variation/variation_candidates.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "core/sound/variation/draw.hpp"
#include "core/synth/params/parameter_values.hpp"

namespace veltrane::sound {
namespace {

constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kSaturated - b ? kSaturated : a + b;
}

// Dividing the limit tells whether the product would overflow without computing it; the zero test
// keeps that division defined.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kSaturated / a) return kSaturated;
  return a * b;
}

// Compares bits, not values: 0.0 and -0.0 count as a change, while a NaN equals itself when its
// bits match. Values of different domains are never the same.
bool same_bits(const ParameterDomainValue& a, const ParameterDomainValue& b) {
  if (a.domain() != b.domain()) return false;
  if (a.domain() == synth::ParameterDomain::Binary32) {
    return std::bit_cast<std::uint32_t>(std::get<0>(a.number).value) ==
           std::bit_cast<std::uint32_t>(std::get<0>(b.number).value);
  }
  return std::bit_cast<std::uint64_t>(std::get<1>(a.number).value) ==
         std::bit_cast<std::uint64_t>(std::get<1>(b.number).value);
}

double position64(const synth::ParameterDescriptor& descriptor, double value, float rate) {
  return synth::parameter_descriptor_to_position(descriptor, ParameterDomainValue::binary64(value),
                                                 rate)
      .widened();
}

// The candidate's authoring result applied to a copy of the sound's
// transaction, with its document (the sound's own when nothing changed).
Authored<VariationCandidate> build_candidate(const SoundEditTransaction& transaction,
                                             DrawnCandidate drawn) {
  // An empty result document means the sound is unchanged, so the transaction's own is used. No
  // correspondence is stored, because the candidate stays in the transaction's identities.
  auto result = apply_patch_keeping_effects(transaction, drawn.patch);
  if (!result) return tl::unexpected(result.error());
  SealedSoundDocument document = result->document ? *result->document : transaction.document;
  return VariationCandidate{std::move(*result), std::nullopt, std::move(drawn.changes),
                            std::move(document)};
}

}  // namespace

// The unit follows the node's identity, not the target's place in the list. Reordering targets
// keeps their draws, while renumbering a node changes them.
double variation_draw_unit(std::uint64_t seed, std::uint8_t candidate,
                           const ValidatedVariationTarget& target) {
  return variation_draw_unit_for(seed, candidate, target.key.node, target.name);
}

ParameterDomainValue draw_variation_value(const ValidatedVariationTarget& target,
                                          std::uint64_t seed, std::uint8_t candidate, float amount,
                                          std::uint32_t sample_rate) {
  const bool wide = target.baseline.domain() == synth::ParameterDomain::Binary64;
  // Returned before any conversion or clamp, so the baseline comes back bit for bit and is later
  // skipped as unchanged.
  if (amount == 0.0f) return target.baseline;
  // A range of one value pins the parameter whatever the non-zero amount: with amount 0.1 it still
  // goes all the way to the bound, not a tenth of the way.
  if (std::bit_cast<std::uint32_t>(target.minimum) ==
      std::bit_cast<std::uint32_t>(target.maximum)) {
    return wide ? ParameterDomainValue::binary64(target.minimum)
                : ParameterDomainValue::binary32(target.minimum);
  }
  const float rate = static_cast<float>(sample_rate);
  const auto& descriptor = target.descriptor;
  const double unit = variation_draw_unit(seed, candidate, target);
  const double strength = amount;
  if (wide) {
    const double lo = position64(descriptor, target.minimum, rate);
    const double hi = position64(descriptor, target.maximum, rate);
    const double u = unit * (hi - lo) + lo;
    const double v = position64(descriptor, target.baseline.widened(), rate);
    // Blends from the baseline's position towards the drawn one. With bounds at positions 0 and 1,
    // unit 0.75, baseline 0.25 and amount 0.5, u is 0.75 and w is 0.5 * 0.5 + 0.25 = 0.5. Full
    // amount takes u directly, since subtracting and adding v back could round it.
    const double w = amount == 1.0f ? u : (u - v) * strength + v;
    const double value = synth::parameter_descriptor_from_position(
                             descriptor, ParameterDomainValue::binary64(w), rate)
                             .widened();
    // Converting to a position and back can land just outside the bounds, so the value itself is
    // clamped. A NaN comes out as the minimum, because fmax returns its other operand.
    return ParameterDomainValue::binary64(
        std::fmin(double{target.maximum}, std::fmax(double{target.minimum}, value)));
  }
  // Here positions are computed in binary32 but blended in double, and narrowed once before
  // converting back. Sharing the wide path's conversions could change the drawn bits.
  const double lo = synth::parameter_descriptor_to_position_f32(descriptor, target.minimum, rate);
  const double hi = synth::parameter_descriptor_to_position_f32(descriptor, target.maximum, rate);
  const double v = synth::parameter_descriptor_to_position_f32(
      descriptor, std::get<0>(target.baseline.number).value, rate);
  const double u = unit * (hi - lo) + lo;
  const double w = amount == 1.0f ? u : (u - v) * strength + v;
  const float value =
      synth::parameter_descriptor_from_position_f32(descriptor, static_cast<float>(w), rate);
  return ParameterDomainValue::binary32(
      std::fmin(target.maximum, std::fmax(target.minimum, value)));
}

// `targets` must have been validated against this same transaction, because node_index is used to
// reach into its patch.
DrawnCandidate draw_variation_candidate(const SoundEditTransaction& transaction,
                                        const VariationRequest& request, std::uint8_t candidate,
                                        const std::vector<ValidatedVariationTarget>& targets) {
  DrawnCandidate drawn{program_patch(*transaction.document.patch()), {}};
  for (const ValidatedVariationTarget& target : targets) {
    const ParameterDomainValue after =
        draw_variation_value(target, request.seed, candidate, request.amount, request.sample_rate);
    // A draw that lands on the baseline's exact bits is neither written nor recorded, so there may
    // be fewer changes than targets.
    if (same_bits(after, target.baseline)) continue;
    synth::parameter_values_set(drawn.patch.nodes.at(target.node_index).parameters,
                                target.key.parameter, after);
    drawn.changes.push_back(VariationChange{target.key, target.baseline, after});
  }
  return drawn;
}

// Every candidate is charged for its targets and a whole document, and the cold cost is added
// once. A total equal to the budget still passes.
tl::expected<void, CandidateError> check_candidate_budget(std::uint32_t count,
                                                          std::uint64_t target_count,
                                                          std::uint64_t document_cost,
                                                          std::uint64_t cold_cost) {
  if (count < 1 || count > kMaxVariationCandidates) return tl::unexpected(CandidateError::Count);
  const std::uint64_t per_candidate =
      saturating_add(saturating_mul(target_count, kTargetCandidateCharge), document_cost);
  // Makes the plain product below unable to wrap. With a saturated per-candidate cost, a count of
  // 2 exceeds the quotient of 1 and is refused here, while a count of 1 goes on to the total test.
  if (per_candidate != 0 && count > kSaturated / per_candidate) {
    return tl::unexpected(CandidateError::Budget);
  }
  const std::uint64_t total = saturating_add(count * per_candidate, cold_cost);
  if (total > kColdOwnershipBudget) return tl::unexpected(CandidateError::Budget);
  return {};
}

namespace {

// Hands candidates to `keep` in index order and stops at the first failure, by which time `keep`
// may already have received some.
template <class Keep>
VariationResult<void> run_candidates(const SoundEditTransaction& transaction,
                                     const VariationRequest& request, Keep&& keep) {
  auto targets = validate_variation_request(request, transaction);
  if (!targets) return tl::unexpected(targets.error());
  if (auto budget = check_candidate_budget(request.candidates, targets->size(),
                                           transaction.document.byte_cost());
      !budget) {
    return tl::unexpected(VariationError{VariationError::CandidateLimit{budget.error()}});
  }
  for (std::uint8_t index = 0; index < request.candidates; ++index) {
    auto candidate = build_candidate(
        transaction, draw_variation_candidate(transaction, request, index, *targets));
    if (!candidate) {
      // The error numbers candidates from one, so index 0 is reported as candidate 1.
      return tl::unexpected(VariationError{VariationError::CandidateBuild{
          static_cast<std::uint32_t>(index) + 1, std::move(candidate.error())}});
    }
    keep(std::move(*candidate));
  }
  return {};
}

}  // namespace

// `request` is dereferenced at once and so must not be null. If a candidate fails, those already
// collected are dropped with the vector.
VariationResult<VariationCandidateBatch> generate_variation_candidate_batch(
    const SoundEditTransaction& transaction, std::shared_ptr<const VariationRequest> request) {
  std::vector<VariationCandidate> candidates;
  auto made = run_candidates(transaction, *request, [&](VariationCandidate candidate) {
    candidates.push_back(std::move(candidate));
  });
  if (!made) return tl::unexpected(made.error());
  return VariationCandidateBatch{std::move(request), std::move(candidates), transaction.document,
                                 std::nullopt};
}

// Builds every candidate in full and discards it, which also finds build failures that validating
// the request does not. It does the same drawing and building as making the batch, but does not
// keep the candidates together.
VariationResult<void> check_variation_candidates(const SoundEditTransaction& transaction,
                                                 const VariationRequest& request) {
  return run_candidates(transaction, request, [](VariationCandidate) {});
}

tl::expected<VariationSelection, CandidateError> select_variation_candidate(
    const VariationCandidateBatch& batch, std::size_t index) {
  if (index >= batch.candidates.size()) return tl::unexpected(CandidateError::Missing);
  const VariationCandidate& candidate = batch.candidates[index];
  Reservations reservations = candidate.result.allocations;
  // Identities are measured only when the candidate brings a document of its own; an unchanged
  // sound adds nothing to the allocations. The batch is only read, so another candidate can be
  // selected from it afterwards.
  if (candidate.result.document) {
    measure_sound_identity_reservations(reservations, candidate.document);
  }
  return VariationSelection{batch.baseline,
                            candidate.document,
                            reservations,
                            candidate.correspondence,
                            batch.bound,
                            batch.request,
                            static_cast<std::uint8_t>(index)};
}

}  // namespace veltrane::sound
