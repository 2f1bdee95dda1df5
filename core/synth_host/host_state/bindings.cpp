/*
 * Decides which targets get host slots and checks the bindings that have lost theirs. A first
 * state goes from the sorted catalogue through a selection plan to slot assignment, after which a
 * control registry supplies the current values to normalize; initial_host_state then adds the
 * whole validation. The catalogue, the lookups and the sets share the order of TargetLess, so the
 * binary searches depend on the catalogue staying sorted.
 */
#include "core/synth_host/host_state/bindings.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/synth_host/host_state/channel_controls.hpp"
#include "core/synth_host/host_state/validation.hpp"
#include "core/synth_host/texts.hpp"

namespace veltrane::synth_host {
namespace {

HostError binding_refusal(std::string_view text) { return HostError::invalid(text); }
HostStatus binding_refuse(std::string_view text) {
  return tl::unexpected(HostError::invalid(text));
}

// Needs a list sorted by TargetLess, as host_control_catalogue returns it; in an unsorted one the
// search could miss a target that is present.
bool sorted_contains(const std::vector<Target>& sorted, const Target& target) {
  return std::binary_search(sorted.begin(), sorted.end(), target, TargetLess{});
}

bool is_cold_global(const Target& target) {
  const auto* global = std::get_if<Target::Global>(&target.kind);
  return global != nullptr && !global_control_is_hot(global->id);
}

// Recognizes the modes by whether they have a `targets` member. Null means automatic mode, which
// differs from an explicit but empty list: that one binds nothing.
const std::vector<Target>* selection_targets(const BindingSelection& selection) {
  return std::visit(
      [](const auto& mode) -> const std::vector<Target>* {
        if constexpr (requires { mode.targets; }) {
          return &mode.targets;
        } else {
          return nullptr;
        }
      },
      selection.mode);
}

}  // namespace

std::vector<Target> host_control_catalogue(const synth::Patch& patch,
                                           const fx::EffectDocument& effects) {
  std::vector<Target> catalogue;
  for (const synth::NodeSpec& node : patch.nodes) {
    for (const synth::ParameterDescriptor& descriptor :
         synth::parameter_catalog_for_node(node.kind)) {
      catalogue.push_back(Target{Target::Parameter{synth::ParameterKey{node.id, descriptor.key}}});
    }
  }
  for (const synth::MacroSpec& macro : patch.macros) {
    catalogue.push_back(Target{Target::Macro{macro.id}});
  }
  for (const fx::EffectNodeSpec& node : effects.nodes) {
    for (const auto& descriptor : fx::effect_kind_parameter_descriptors(node.kind)) {
      catalogue.push_back(
          Target{Target::OutputEffect{fx::EffectParameterKey{node.id, descriptor.key}}});
    }
  }
  for (std::size_t id = 0; id < synth::kGlobalControlCount; ++id) {
    const auto global = static_cast<GlobalControlId>(id);
    // Cold globals stay out of the catalogue, so automatic selection cannot bind them and an
    // explicit request for one is refused.
    if (global_control_is_hot(global)) catalogue.push_back(Target{Target::Global{global}});
  }
  // Sorting has to come first, because std::unique removes equal targets only when they are
  // neighbours.
  std::stable_sort(catalogue.begin(), catalogue.end(), TargetLess{});
  catalogue.erase(
      std::unique(catalogue.begin(), catalogue.end(),
                  [](const Target& a, const Target& b) { return target_compare(a, b) == 0; }),
      catalogue.end());
  return catalogue;
}

const fx::EffectDocument& host_state_effect_document(const State& state) {
  // Built once and kept, so that a reference to it can be returned. When the state has its own
  // effects, the reference points into the state and must not outlive it.
  static const fx::EffectDocument passthrough = fx::effect_document_passthrough();
  return state.output_effects ? *state.output_effects : passthrough;
}

bool effect_document_is_default(const fx::EffectDocument& effects) {
  const fx::EffectDocument passthrough = fx::effect_document_passthrough();
  return effects.schema_version == passthrough.schema_version &&
         effects.output == passthrough.output &&
         fx::effect_nodes_equal(effects.nodes, passthrough.nodes);
}

HostResult<SelectionPlan> host_binding_selection_plan(const std::vector<Target>& catalogue,
                                                      const BindingSelection& selection) {
  const std::vector<Target>* targets = selection_targets(selection);
  // Automatic mode takes the whole catalogue or fails: 1024 controls fit, while 1025 are refused
  // rather than cut short.
  if (targets == nullptr) {
    if (catalogue.size() > kHostSlotCount)
      return tl::unexpected(binding_refusal(texts::kTooManyControls));
    return SelectionPlan{catalogue, NewTargetPolicy::Automatic};
  }
  NewTargetPolicy policy = NewTargetPolicy::Automatic;
  if (const auto* with_policy = std::get_if<BindingSelection::ReplaceWithPolicy>(&selection.mode)) {
    policy = with_policy->policy;
  }
  if (targets->size() > kHostSlotCount) {
    return tl::unexpected(binding_refusal(texts::kSelectionCapacity));
  }
  const TargetSet requested(targets->begin(), targets->end());
  // The set merges equal targets, so a smaller size reveals a repeat: A, B, A has three entries
  // but a set of two.
  if (requested.size() < targets->size()) {
    return tl::unexpected(binding_refusal(texts::kDuplicateSelection));
  }
  for (const Target& target : requested) {
    // Tested before the catalogue lookup, which would also miss a cold global but report it as
    // merely unavailable.
    if (is_cold_global(target)) return tl::unexpected(binding_refusal(texts::kColdGlobalIdentity));
    if (!sorted_contains(catalogue, target)) {
      return tl::unexpected(binding_refusal(texts::kUnavailableSelection));
    }
  }
  SelectionPlan plan{{}, policy};
  // Walking the catalogue rather than the request makes slot order independent of the caller's
  // order: with catalogue A, B, C, a request for C, A plans A, C.
  for (const Target& target : catalogue) {
    if (requested.contains(target)) plan.targets.push_back(target);
  }
  return plan;
}

HostResult<State> initial_bindings_build(const synth::Patch& patch,
                                         const fx::EffectDocument& effects,
                                         const BindingSelection& selection) {
  if (!fx::check_effect_document(effects)) {
    return tl::unexpected(binding_refusal(texts::kInvalidOutputEffects));
  }
  State state;
  if (!effect_document_is_default(effects)) state.output_effects = effects;
  state.patch = patch;
  auto plan = host_binding_selection_plan(host_control_catalogue(patch, effects), selection);
  if (!plan) return tl::unexpected(std::move(plan.error()));
  state.bindings.assign(plan->targets.begin(), plan->targets.end());
  // The plan holds at most kHostSlotCount targets, so this pads with empty slots and cuts nothing
  // off.
  state.bindings.resize(kHostSlotCount);
  auto bank = control_registry_build(patch, effects, state.bindings);
  if (!bank) return tl::unexpected(std::move(bank.error()));
  state.normalized_bits.assign(kHostSlotCount, 0);
  for (const auto& control : bank->slots) {
    if (!control) continue;
    // The value is kept as the bit pattern of a double, so storing it loses no precision. Empty
    // slots keep 0, the pattern of 0.0.
    state.normalized_bits[control->slot] = std::bit_cast<std::uint64_t>(
        live_control_normalized_value(*control, control->current_value));
  }
  state.channels = channel_controls_default();
  state.pedals = Pedals{};
  state.new_target_policy = plan->policy;
  state.version = host_state_required_version(state);
  return state;
}

HostResult<ValidatedHostState> initial_host_state(const synth::Patch& patch,
                                                  const fx::EffectDocument& effects,
                                                  const BindingSelection& selection) {
  auto state = initial_bindings_build(patch, effects, selection);
  if (!state) return tl::unexpected(std::move(state.error()));
  // Validation reads the state and builds the bank that is returned with it, so the state may be
  // moved out only afterwards.
  auto bank = host_state_validate_with_bank(*state);
  if (!bank) return tl::unexpected(std::move(bank.error()));
  return ValidatedHostState{std::move(*state), std::move(*bank)};
}

HostResult<ValidatedHostState> initial_host_state_with_default_effects(
    const synth::Patch& patch, const BindingSelection& selection) {
  return initial_host_state(patch, fx::effect_document_passthrough(), selection);
}

HostResult<ValidatedHostState> initial_host_state_automatic(const synth::Patch& patch) {
  return initial_host_state_with_default_effects(
      patch, BindingSelection{BindingSelection::AutomaticNewTargets{}});
}

HostResult<std::vector<ExposureEntry>> document_exposure_inventory(
    const synth::Patch& patch, const fx::EffectDocument& effects) {
  if (!fx::check_effect_document(effects)) {
    return tl::unexpected(binding_refusal(texts::kInvalidOutputEffects));
  }
  // No selection plan is applied, so the inventory also lists targets that a selection would leave
  // unbound.
  const std::vector<Target> catalogue = host_control_catalogue(patch, effects);
  auto controls = control_targets_resolve(patch, effects, catalogue);
  if (!controls) return tl::unexpected(std::move(controls.error()));
  std::vector<ExposureEntry> inventory;
  inventory.reserve(controls->size());
  for (const LiveControl& control : *controls) {
    inventory.push_back(ExposureEntry{control.target, live_control_value_shape(control)});
  }
  return inventory;
}

HostStatus retired_bindings_validate(const State& state, const ControlRegistry& bank) {
  const std::size_t retired_count = state.retired_bindings.size();
  if (retired_count > kHostSlotCount ||
      state.dormant_bindings.size() > kHostSlotCount - retired_count) {
    return binding_refuse(texts::kTooManyRetired);
  }
  if (state.retired_bindings.empty() && state.dormant_bindings.empty() &&
      state.absent_omissions.empty()) {
    return {};
  }
  const fx::EffectDocument& effects = host_state_effect_document(state);
  TargetSet bound;
  for (const auto& control : bank.slots) {
    if (control) bound.insert(control->target);
  }
  const std::vector<Target> catalogue = host_control_catalogue(state.patch, effects);
  const bool law_sensitive = host_state_law_sensitive(state);
  // Shared by both lists, so a slot belongs to at most one retired or dormant entry.
  std::vector<bool> claimed(kHostSlotCount, false);
  // The pointers refer to entries inside `state`, whose lists stay unchanged during the check.
  std::multimap<Target, const NormalizationLaw*, TargetLess> earlier;

  // In a state that is not law sensitive, a target may occur once across live, retired and dormant
  // bindings. In a law-sensitive one it may recur among the retired and dormant entries as long as
  // their normalization laws differ.
  auto check_entry = [&](const RetiredBinding& entry, bool retired) -> HostStatus {
    if (is_cold_global(entry.target)) return binding_refuse(texts::kColdGlobalIdentity);
    // The range tests stand to the left of the lookups they protect. The entry's slot must also be
    // empty among the live bindings.
    if (entry.slot >= kHostSlotCount || claimed[entry.slot] ||
        entry.slot >= state.bindings.size() || state.bindings[entry.slot]) {
      return binding_refuse(texts::kOverlappingRetired);
    }
    claimed[entry.slot] = true;
    if (!law_sensitive && bound.contains(entry.target))
      return binding_refuse(texts::kOverlappingRetired);
    const auto [first, last] = earlier.equal_range(entry.target);
    for (auto at = first; at != last; ++at) {
      if (*at->second == entry.normalization) return binding_refuse(texts::kOverlappingRetired);
    }
    // A retired target that the document still offers is refused, unless the state is law
    // sensitive and the control's law now differs from the saved one. Dormant entries skip this
    // test, so they may name a target that is still present.
    if (retired && sorted_contains(catalogue, entry.target)) {
      auto control = control_target_validate(state.patch, effects, 0, entry.target);
      if (!control) return tl::unexpected(std::move(control.error()));
      if (!law_sensitive || live_control_value_shape(*control) == entry.normalization) {
        return binding_refuse(texts::kOverlappingRetired);
      }
    }
    // Entered after the tests, so that an entry does not collide with itself but later entries and
    // the omissions below do see it.
    bound.insert(entry.target);
    earlier.emplace(entry.target, &entry.normalization);
    if (!normalized_bits_valid(entry.last_active_normalized_bits)) {
      return binding_refuse(texts::kRetiredNormalized);
    }
    return retired_value_check(entry.normalization, entry.target,
                               std::bit_cast<double>(entry.last_active_physical_bits));
  };
  for (const RetiredBinding& entry : state.retired_bindings) {
    if (auto checked = check_entry(entry, true); !checked) return checked;
  }
  for (const RetiredBinding& entry : state.dormant_bindings) {
    if (auto checked = check_entry(entry, false); !checked) return checked;
  }
  TargetSet omitted;
  for (const Target& target : state.absent_omissions) {
    if (is_cold_global(target)) return binding_refuse(texts::kColdGlobalIdentity);
    // An omission must name a target the document lacks, and name it once. Unless the state is law
    // sensitive, the target must not appear in a live, retired or dormant binding either.
    if (!omitted.insert(target).second || sorted_contains(catalogue, target) ||
        (!law_sensitive && bound.contains(target))) {
      return binding_refuse(texts::kOverlappingOmission);
    }
  }
  return {};
}

bool control_matches_saved_value(const LiveControl& control, std::uint64_t physical_bits,
                                 const NormalizationLaw& law) noexcept {
  // Comparing bit patterns is stricter than comparing doubles: 0.0 and -0.0 count as different,
  // while a NaN matches the same NaN pattern.
  return std::bit_cast<std::uint64_t>(control.current_value) == physical_bits &&
         live_control_value_shape(control) == law;
}

State prepared_host_state_into_state(ValidatedHostState validated) {
  return std::move(validated.state);
}

}  // namespace veltrane::synth_host
