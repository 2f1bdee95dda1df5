/*
 * Reports how a state uses its host slots and, for a given document, which slot each exposable
 * control has or could regain. Both reports first pass the state through summary_bank, so a state
 * that fails validation gives an error and no partial answer. The preview walks the document's
 * exposure inventory and looks for each target among the live controls, then the dormant bindings,
 * then the retired ones. Whether laws must agree as well as targets is settled once, before that
 * walk.
 */
#include "core/synth_host/host_state/exposure_summary.hpp"

#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/validation.hpp"

namespace veltrane::synth_host {
namespace {

// Stages 1 and 2 of the validation; the size stage is not needed to read.
HostResult<ControlRegistry> summary_bank(const State& state) {
  if (auto features = host_state_validate_features(state); !features) {
    return tl::unexpected(std::move(features.error()));
  }
  return host_state_validate_registry(state);
}

// Returns the first match in list order, or null. The pointer refers into the state's own list, so
// it is valid only while that list is unchanged.
const RetiredBinding* find_compatible(const std::vector<RetiredBinding>& list, const Target& target,
                                      const NormalizationLaw& law, bool law_sensitive) {
  for (const RetiredBinding& binding : list) {
    if (binding.target == target &&
        (!law_sensitive || normalization_laws_compatible(binding.normalization, law))) {
      return &binding;
    }
  }
  return nullptr;
}

}  // namespace

bool normalization_laws_compatible(const NormalizationLaw& a, const NormalizationLaw& b) noexcept {
  // Equal indices guarantee that std::get below finds the same alternative; a mismatch would throw
  // inside a noexcept function.
  if (a.kind.index() != b.kind.index()) return false;
  return std::visit(
      [&](const auto& left) {
        using Kind = std::decay_t<decltype(left)>;
        const auto& right = std::get<Kind>(b.kind);
        if constexpr (requires { left.authoring_maximum_bits; }) {
          // Two Hertz parameters authored up to 200000 and 250000 are both capped at 172800 by
          // their laws, so with equal minimums they are compatible.
          return left.minimum_bits == right.minimum_bits && left.maximum_bits == right.maximum_bits;
        } else {
          return left == right;
        }
      },
      a.kind);
}

HostResult<HostSlotCounts> host_state_exposure_counts(const State& state) {
  auto bank = summary_bank(state);
  if (!bank) return tl::unexpected(std::move(bank.error()));
  HostSlotCounts counts;
  for (const auto& control : bank->slots) counts.bound += control ? 1 : 0;
  counts.retired = state.retired_bindings.size();
  counts.dormant = state.dormant_bindings.size();
  // The subtraction is unsigned and relies on the three groups not overlapping: 10 bound, 3
  // retired and 2 dormant leave 1009.
  counts.free = kHostSlotCount - counts.bound - counts.retired - counts.dormant;
  return counts;
}

HostResult<std::vector<SlotPreviewEntry>> host_state_binding_preview(
    const State& state, const synth::Patch& patch,
    const std::optional<fx::EffectDocument>& effects) {
  auto bank = summary_bank(state);
  if (!bank) return tl::unexpected(std::move(bank.error()));
  // One binary64 setting, in the state or in the patch, is enough to make laws count; otherwise a
  // target match alone decides.
  const bool law_sensitive = host_state_law_sensitive(state) ||
                             patch.target_precision == synth::NumericPrecision::Binary64 ||
                             patch.mapping_precision == synth::NumericPrecision::Binary64;
  const fx::EffectDocument passthrough = fx::effect_document_passthrough();
  auto inventory = document_exposure_inventory(patch, effects ? *effects : passthrough);
  if (!inventory) return tl::unexpected(std::move(inventory.error()));
  std::vector<SlotPreviewEntry> preview;
  preview.reserve(inventory->size());
  for (ExposureEntry& entry : *inventory) {
    SlotPreviewEntry line{std::move(entry.target), std::move(entry.law)};
    for (const auto& control : bank->slots) {
      if (!control || control->target != line.target) continue;
      if (law_sensitive &&
          !normalization_laws_compatible(live_control_value_shape(*control), line.law)) {
        continue;
      }
      line.exposed = line.has_slot = true;
      line.exposed_slot = line.slot = control->slot;
      break;
    }
    // Also reached when the target is live under an incompatible law: it then counts as not
    // exposed, but may still show a slot from a dormant or retired binding. Dormant bindings take
    // precedence.
    if (!line.exposed) {
      const RetiredBinding* back =
          find_compatible(state.dormant_bindings, line.target, line.law, law_sensitive);
      if (back == nullptr) {
        back = find_compatible(state.retired_bindings, line.target, line.law, law_sensitive);
      }
      if (back != nullptr) {
        line.has_slot = true;
        line.slot = back->slot;
      }
    }
    preview.push_back(std::move(line));
  }
  return preview;
}

HostResult<std::vector<SlotPreviewEntry>> host_state_self_binding_preview(const State& state) {
  return host_state_binding_preview(state, state.patch, state.output_effects);
}

}  // namespace veltrane::synth_host
