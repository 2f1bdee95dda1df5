// Which targets own the 1024 host slots: the catalogue of a document, the
// selection plan of a binding request, the initial state of a document, the
// exposure inventory, the checks of the retired and dormant bindings and
// omissions, and document replacement, which never hands a used slot to
// another target. Pure functions: a failure leaves the caller's state as it
// was.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <variant>
#include <vector>

#include "core/synth_host/error.hpp"
#include "core/synth_host/host_state/live_control.hpp"
#include "core/synth_host/host_state/state.hpp"

namespace veltrane::synth_host {

using TargetSet = std::set<Target, TargetLess>;

// How host slots are chosen when a document arrives or changes.
struct BindingSelection {
  struct AutomaticNewTargets {
    friend bool operator==(const AutomaticNewTargets&, const AutomaticNewTargets&) = default;
  };
  struct Explicit {
    std::vector<Target> targets;
    friend bool operator==(const Explicit&, const Explicit&) = default;
  };
  struct Replace {
    std::vector<Target> targets;
    friend bool operator==(const Replace&, const Replace&) = default;
  };
  struct ReplaceWithPolicy {
    std::vector<Target> targets;
    NewTargetPolicy policy = NewTargetPolicy::Automatic;
    friend bool operator==(const ReplaceWithPolicy&, const ReplaceWithPolicy&) = default;
  };
  std::variant<AutomaticNewTargets, Explicit, Replace, ReplaceWithPolicy> mode;
  friend bool operator==(const BindingSelection&, const BindingSelection&) = default;
};

struct SelectionPlan {
  std::vector<Target> targets;  // in catalogue order
  NewTargetPolicy policy = NewTargetPolicy::Automatic;
};

// A state that passed the whole validation, with its control bank.
struct ValidatedHostState {
  State state;
  ControlRegistry bank;
};

// Every bindable target of a document, sorted in target order.
std::vector<Target> host_control_catalogue(const synth::Patch& patch,
                                           const fx::EffectDocument& effects);
// The document a state's controls resolve against: its output effects, or
// the passthrough document.
const fx::EffectDocument& host_state_effect_document(const State& state);
// Whether effects equal the passthrough document (then the state stores none).
bool effect_document_is_default(const fx::EffectDocument& effects);

HostResult<SelectionPlan> host_binding_selection_plan(const std::vector<Target>& catalogue,
                                                      const BindingSelection& selection);

// The unvalidated state of a document: the plan's targets in slots 0, 1,
// 2 ..., their current values normalized, everything else at its default.
HostResult<State> initial_bindings_build(const synth::Patch& patch,
                                         const fx::EffectDocument& effects,
                                         const BindingSelection& selection);
HostResult<ValidatedHostState> initial_host_state(const synth::Patch& patch,
                                                  const fx::EffectDocument& effects,
                                                  const BindingSelection& selection);
HostResult<ValidatedHostState> initial_host_state_with_default_effects(
    const synth::Patch& patch, const BindingSelection& selection);
HostResult<ValidatedHostState> initial_host_state_automatic(const synth::Patch& patch);

struct ExposureEntry {
  Target target;
  NormalizationLaw law;
};
// Every catalogue target of a document's patch and effects with its law.
HostResult<std::vector<ExposureEntry>> document_exposure_inventory(
    const synth::Patch& patch, const fx::EffectDocument& effects);

// The retired and dormant bindings and absent omissions of a state whose
// registry `bank` has been built.
HostStatus retired_bindings_validate(const State& state, const ControlRegistry& bank);

bool control_matches_saved_value(const LiveControl& control, std::uint64_t physical_bits,
                                 const NormalizationLaw& law) noexcept;

// The new document in place of the old one, keeping every slot's target.
HostResult<ValidatedHostState> host_document_replace(const ValidatedHostState& old,
                                                     const synth::Patch& patch,
                                                     const fx::EffectDocument& effects,
                                                     const BindingSelection& selection);

State prepared_host_state_into_state(ValidatedHostState validated);

// The two passes that bring vacated bindings back on a replacement: the
// dormant list first, then the retired list. `restored` receives every
// record brought back, under its slot.
struct ReexposureInput {
  const std::map<Target, NormalizationLaw, TargetLess>* laws = nullptr;
  bool law_check = false;
  const TargetSet* selected = nullptr;  // none for automatic new targets
  bool replace = false;
};
void binding_reexposure_apply(const ReexposureInput& input,
                              std::vector<std::optional<Target>>& bindings,
                              std::map<std::uint16_t, RetiredBinding>& restored,
                              std::vector<RetiredBinding>& dormant,
                              std::vector<RetiredBinding>& retired);

}  // namespace veltrane::synth_host
