/*
 * Works out which version a state's contents call for and refuses a state whose stored version
 * differs, whose values are out of range or whose bindings don't resolve. The predicates at the
 * top search the patch, the binding lists and the remembered laws, and the version function ranks
 * what they find. Control then runs from the feature stage through the registry stage to the size
 * stage, and the bank built in the second is returned once the third passes. The state is only
 * read, so the order of stages decides just which error a state with several faults reports.
 */
#include "core/synth_host/host_state/validation.hpp"

#include <algorithm>

#include "core/synth_host/host_state/allocations.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/channel_controls.hpp"
#include "core/synth_host/host_state/state_json.hpp"
#include "core/synth_host/texts.hpp"

namespace veltrane::synth_host {
namespace {

// Macro ids 0 to 7 need no particular version; an id of 8 or more, in the patch or in a target,
// calls for at least version 5.
constexpr std::uint32_t kHighestMacroWithoutFeature = 7;

bool macro_above_seven(const Target& target) {
  const auto* macro = std::get_if<Target::Macro>(&target.kind);
  return macro != nullptr && macro->id > kHighestMacroWithoutFeature;
}

bool is_global(const Target& target) { return std::holds_alternative<Target::Global>(target.kind); }

// Whether any target of the bindings, retired, dormant or omitted lists
// passes `test`.
template <class Test>
bool any_target(const State& state, Test test) {
  // An entry of the live list can be empty and is skipped. The retired and dormant entries wrap
  // their target, while an omission is itself the target.
  for (const auto& bound : state.bindings) {
    if (bound && test(*bound)) return true;
  }
  for (const auto* list : {&state.retired_bindings, &state.dormant_bindings}) {
    for (const RetiredBinding& binding : *list) {
      if (test(binding.target)) return true;
    }
  }
  return std::any_of(state.absent_omissions.begin(), state.absent_omissions.end(), test);
}

// Looks only at the remembered bindings, because the live list is tested as plain targets and
// brings no normalization law of its own.
template <class Test>
bool any_retired_law(const State& state, Test test) {
  for (const auto* list : {&state.retired_bindings, &state.dormant_bindings}) {
    for (const RetiredBinding& binding : *list) {
      if (test(binding.normalization)) return true;
    }
  }
  return false;
}

bool wide_parameter_law(const NormalizationLaw& law) {
  return std::holds_alternative<NormalizationLaw::LinearParameter64>(law.kind) ||
         std::holds_alternative<NormalizationLaw::LogarithmicParameter64>(law.kind) ||
         std::holds_alternative<NormalizationLaw::IntegerParameter64>(law.kind);
}

bool wide_macro_law(const NormalizationLaw& law) {
  return std::holds_alternative<NormalizationLaw::Macro64>(law.kind);
}

// A remembered 64-bit law is enough by itself, even when the patch's target precision is not
// Binary64.
bool has_version_nine(const State& state) {
  return state.version == 9 || state.patch.target_precision == synth::NumericPrecision::Binary64 ||
         any_retired_law(state, wide_parameter_law);
}

bool has_version_ten(const State& state) {
  return state.version == 10 ||
         state.patch.mapping_precision == synth::NumericPrecision::Binary64 ||
         any_retired_law(state, wide_macro_law);
}

HostStatus refuse(std::string_view text) { return tl::unexpected(HostError::invalid(text)); }

}  // namespace

// The tests run from the newest version down, so the first match is the highest version needed. A
// state with output effects and a Manual target policy gives 8, not 2, and one with a retired
// binding and a patch macro 9 gives 5, not 3.
std::uint32_t host_state_required_version(const State& state) {
  if (has_version_ten(state)) return 10;
  if (has_version_nine(state)) return 9;
  if (state.new_target_policy == NewTargetPolicy::Manual) return 8;
  if (any_target(state, is_global)) return 7;
  if (!state.dormant_bindings.empty()) return 6;
  const bool patch_macro_above_seven = std::any_of(
      state.patch.macros.begin(), state.patch.macros.end(),
      [](const synth::MacroSpec& macro) { return macro.id > kHighestMacroWithoutFeature; });
  if (patch_macro_above_seven || any_target(state, macro_above_seven) ||
      (state.allocations && state.allocations->maximum_macro)) {
    // Allocations alone give 4; having maximum_macro set in them raises that to 5.
    return 5;
  }
  if (state.allocations) return 4;
  if (!state.retired_bindings.empty() || !state.absent_omissions.empty()) return 3;
  if (state.output_effects) return 2;
  return 1;
}

// True in just the cases where host_state_required_version gives 9 or 10.
bool host_state_law_sensitive(const State& state) {
  return has_version_nine(state) || has_version_ten(state);
}

HostStatus host_state_validate_features(const State& state) {
  // The match must be exact in both directions: a state that says 6 without dormant bindings is
  // refused, as is one that says 1 with them.
  if (state.version != host_state_required_version(state) ||
      state.normalized_bits.size() != kHostSlotCount) {
    return refuse(texts::kUnsupportedState);
  }
  // The registry stage uses the ungated build, so the precision gates have to be passed here
  // first.
  if (auto gates = control_registry_gates(state.patch); !gates) return gates;
  for (const auto& row : state.channels.bits) {
    for (const std::uint64_t bits : row) {
      if (!normalized_bits_valid(bits)) return refuse(texts::kInvalidChannelState);
    }
  }
  for (const std::uint64_t bits : state.pedals.bits) {
    if (!normalized_bits_valid(bits)) return refuse(texts::kInvalidSustainState);
  }
  for (const std::uint64_t bits : state.normalized_bits) {
    if (!normalized_bits_valid(bits)) return refuse(texts::kInvalidControlState);
  }
  return {};
}

// The bank comes first because the remembered bindings are checked against it. An error of a later
// check replaces the bank in the result.
HostResult<ControlRegistry> host_state_validate_registry(const State& state) {
  auto bank = control_registry_build_ungated(state.patch, host_state_effect_document(state),
                                             state.bindings);
  if (!bank) return bank;
  if (auto remembered = retired_bindings_validate(state, *bank); !remembered) {
    return tl::unexpected(std::move(remembered.error()));
  }
  if (auto history = allocation_history_check_explicit(state); !history) {
    return tl::unexpected(std::move(history.error()));
  }
  return bank;
}

HostStatus host_state_validate_size(const State& state, std::size_t limit) {
  auto size = host_state_encoded_size_check(state, limit);
  if (!size) return tl::unexpected(std::move(size.error()));
  return {};
}

HostResult<ControlRegistry> host_state_validate_with_bank(const State& state) {
  if (auto features = host_state_validate_features(state); !features) {
    return tl::unexpected(std::move(features.error()));
  }
  auto bank = host_state_validate_registry(state);
  if (!bank) return bank;
  if (auto size = host_state_validate_size(state, kMaxHostStateBytes); !size) {
    return tl::unexpected(std::move(size.error()));
  }
  return bank;
}

// Builds the bank and drops it, so a caller that also needs the bank saves a second build with
// host_state_validate_with_bank.
HostStatus host_state_validate(const State& state) {
  auto bank = host_state_validate_with_bank(state);
  if (!bank) return tl::unexpected(std::move(bank.error()));
  return {};
}

}  // namespace veltrane::synth_host
