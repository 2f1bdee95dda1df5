// Candidate plans of a creation request and the check of a saved creation
// recipe, which generates every candidate again on the base sound.
#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

#include "core/math/exact_math.hpp"
#include "core/sound/generation/creation.hpp"
#include "core/sound/generation/patch_emission.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace veltrane::sound {
namespace {

// One row per role: the times are scaled by a draw, the sustain is used as it stands, and
// resonant_release_ms takes the place of release_ms for the Resonant family.
struct RoleBase {
  float attack_ms;
  float decay_ms;
  float sustain;
  float release_ms;
  float resonant_release_ms;
};

// Indexed by `SoundRole`.
constexpr std::array<RoleBase, 6> kRoleBase{{
    {3, 180, 0.7f, 100, 600},
    {4, 250, 0.8f, 240, 1200},
    {600, 1400, 0.85f, 2600, 4000},
    {1, 220, 0, 180, 2600},
    {1, 1800, 0, 1600, 5000},
    {300, 900, 0.8f, 1800, 3200},
}};

// 1.15 - 0.85, 1.1 - 0.9 and 0.3 - 0.1 in binary32.
constexpr float kWideSpan = 0.29999995f;
constexpr float kNarrowSpan = 0.20000005f;
constexpr float kResonanceSpan = 0.20000002f;

SoundDesignError creation_failure(const CreationError& error) {
  return SoundDesignError{SoundDesignError::Creation{error}};
}

}  // namespace

// Takes all seven draws before it looks at a setting, so an explicit value for one control leaves
// the draws of the others as they were.
CandidatePlan plan_creation_candidate(const GenerationIntent& intent, const DrawKey& key,
                                      std::uint32_t sample_rate) {
  const float u_attack = generation_draw_unit(key, "attack");
  const float u_release = generation_draw_unit(key, "release");
  const float u_decay = generation_draw_unit(key, "decay");
  const float u_cutoff = generation_draw_unit(key, "cutoff");
  const float u_resonance = generation_draw_unit(key, "resonance");
  const float u_motion = generation_draw_unit(key, "motion");
  const float u_detune = generation_draw_unit(key, "detune");

  // The enum value is the row number, so a new role needs its row at the same position in
  // kRoleBase.
  const RoleBase& base = kRoleBase[static_cast<std::size_t>(intent.role)];
  const bool resonant = intent.family == SynthesisFamily::Resonant;
  const PhysicalIntent physical = intent.physical.value_or(PhysicalIntent{});
  const FilterIntent& filter = physical.filter;

  CandidatePlan plan;
  // The factor starts at 0.85: on a base of 600 ms a draw of 0 gives 510 ms and a draw of 0.5
  // gives 600 ms.
  plan.attack_ms =
      intent.attack_ms ? *intent.attack_ms : base.attack_ms * (0.85f + u_attack * kWideSpan);
  plan.decay_ms = physical.envelope.decay_ms ? *physical.envelope.decay_ms
                                             : base.decay_ms * (0.85f + u_decay * kWideSpan);
  // Sustain has no draw, so the candidates of one request share it; unless one is set, the
  // Resonant family takes 1 instead of the role's value.
  plan.sustain =
      physical.envelope.sustain ? *physical.envelope.sustain : (resonant ? 1.0f : base.sustain);
  const float release = resonant ? base.resonant_release_ms : base.release_ms;
  plan.release_ms =
      intent.release_ms ? *intent.release_ms : release * (0.85f + u_release * kWideSpan);
  if (filter.cutoff_hz) {
    plan.cutoff_hz = *filter.cutoff_hz;
  } else {
    // Brightness is mapped exponentially: 0 gives 120 Hz, 0.5 about 1315 Hz and 1 gives 14400 Hz.
    // At a sample rate of 8000 Hz the ceiling of 3040 Hz would cut the last one.
    const float curve = math::exact::pow(120.0f, intent.brightness) * 120.0f;
    const float ceiling = static_cast<float>(sample_rate) * 0.38f;
    const float bounded = std::isnan(curve) ? ceiling : std::min(ceiling, curve);
    // The ceiling bounds the curve and not the result: the draw scales it afterwards, by 0.9 at a
    // draw of 0 and by 1 at 0.5.
    plan.cutoff_hz = bounded * (0.9f + u_cutoff * kNarrowSpan);
  }
  plan.resonance = filter.resonance ? *filter.resonance : 0.1f + u_resonance * kResonanceSpan;
  plan.drive_db = filter.drive_db ? *filter.drive_db : intent.warmth * 9.0f;
  plan.motion_hz = physical.motion_hz ? *physical.motion_hz : 0.05f + u_motion * 0.95f;
  // Width scales the whole detune, so a width of 0 gives none whatever is drawn; width 0.5 with a
  // draw of 0.5 gives 5.5 cents.
  plan.detune = intent.width * (4.0f + u_detune * 14.0f);
  plan.key_tracking = filter.key_tracking.value_or(0.25f);
  plan.saturation = filter.saturation ? *filter.saturation : 0.35f + intent.warmth * 0.4f;
  plan.slope_db_per_octave = filter.slope_db_per_octave.value_or(24.0f);
  plan.output_gain_db = filter.output_gain_db.value_or(0.0f);
  plan.passband_compensation = filter.passband_compensation.value_or(0.0f);
  plan.tuning.reference_hz = physical.tuning.reference_hz;
  plan.tuning.transpose_semitones = physical.tuning.transpose_semitones.value_or(0.0f);
  plan.tuning.fine_cents = physical.tuning.fine_cents.value_or(0.0f);
  // Emission is handed the plan but not the intent, so what has no field of its own in the plan
  // reaches it through this copy.
  plan.intent = intent;
  return plan;
}

tl::expected<CreationRecipe, SoundDesignError> decode_saved_creation_recipe(
    const SavedCreationRecipe& saved, std::string_view label) {
  if (const auto* decoded = std::get_if<SavedCreationRecipe::Decoded>(&saved.state)) {
    if (decoded->recipe != nullptr) return *decoded->recipe;
    return tl::unexpected(invalid_sound_design("creation recipe is absent"));
  }
  const auto* raw = std::get_if<SavedCreationRecipe::Raw>(&saved.state);
  // Callers check for absence first; an absent recipe restores nothing.
  if (raw == nullptr) return tl::unexpected(invalid_sound_design("creation recipe is absent"));
  auto recipe = read_creation_recipe(raw->text);
  if (!recipe) {
    return tl::unexpected(invalid_sound_design(fmt::format(
        "{}, recipe cannot be restored by this version: {}; the saved sound can still be applied",
        label, recipe.error().text())));
  }
  return std::move(*recipe);
}

tl::expected<CreationRecipe, SoundDesignError> validate_creation_recipe(
    const SavedCreationRecipe& saved, const ResourcePool& pool) {
  auto recipe = decode_saved_creation_recipe(saved, "Creation");
  if (!recipe) return tl::unexpected(std::move(recipe.error()));
  return validate_creation_recipe(*recipe, pool);
}

tl::expected<CreationRecipe, SoundDesignError> validate_creation_recipe(
    const CreationRecipe& recipe, const ResourcePool& pool) {
  const CreationRequest& request = recipe.request;
  // The index counts from 0, so with 4 candidates 0..3 pass. A count of 0 is refused here for
  // every index, well before the count is used as a divisor.
  if (recipe.candidate >= request.candidates) {
    return tl::unexpected(invalid_sound_design("invalid creation candidate index"));
  }
  auto session = admit_patch_as_sound_document(synth::build_preset_modular_warm_poly(), 0, 0,
                                               default_reservations(), pool);
  if (!session) {
    return tl::unexpected(SoundDesignError{SoundDesignError::Design{session.error()}});
  }
  // Candidates are applied to this transaction and dropped; nothing here commits it to the
  // session.
  const SoundEditTransaction transaction =
      begin_sound_edit_transaction(*session, "Validate creation recipe");
  // Also checks the version, sample rate, count and prompt, so the code below works with 1..8
  // candidates.
  auto intent = resolve_creation_intent(request);
  if (!intent) return tl::unexpected(creation_failure(intent.error()));
  const auto profile = creation_profile(request.version);
  if (!profile) {
    return tl::unexpected(
        creation_failure(CreationError{CreationError::Message{"Unsupported creation version"}}));
  }
  if (request.candidates > kCreationCandidatesMax) {
    return tl::unexpected(
        creation_failure(CreationError{CreationError::Batch{CandidateError::Count}}));
  }
  // Nothing is generated before the whole batch fits the budget.
  const std::uint64_t cost = transaction.document.byte_cost();
  // The sum stops at the largest 64-bit value, because a wrapped one would be small and pass the
  // budget test.
  const std::uint64_t charge =
      cost > std::numeric_limits<std::uint64_t>::max() - kCreationCandidateCharge
          ? std::numeric_limits<std::uint64_t>::max()
          : cost + kCreationCandidateCharge;
  // Dividing the budget avoids the overflow that charge times count could have. With 8 candidates
  // the share is 16777216 bytes, which leaves 14680064 for the document after the fixed charge.
  if (charge > kCreationBatchBudget / request.candidates) {
    return tl::unexpected(
        creation_failure(CreationError{CreationError::Batch{CandidateError::Budget}}));
  }
  for (std::uint8_t index = 0; index < request.candidates; ++index) {
    // Seed and index alone make the key, so a candidate's draws do not depend on how many others
    // the request asks for.
    const DrawKey key{request.seed, index};
    const CandidatePlan plan = plan_creation_candidate(*intent, key, request.sample_rate);
    auto patch = emit_generation_patch(plan, key, request.sample_rate, request.quality, *profile);
    if (!patch) {
      return tl::unexpected(
          creation_failure(CreationError{CreationError::Message{std::move(patch.error())}}));
    }
    // Each patch is applied to the same const transaction, so no candidate builds on the one
    // before.
    auto candidate = apply_patch_with_passthrough_effects(transaction, *patch);
    if (!candidate) {
      return tl::unexpected(creation_failure(CreationError{CreationError::Sealing{
          static_cast<std::uint32_t>(index) + 1u, std::move(candidate.error())}}));
    }
  }
  return recipe;
}

}  // namespace veltrane::sound
