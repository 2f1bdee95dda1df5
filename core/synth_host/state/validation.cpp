/*
 * Decides whether a host state may be used, and which format version its contents call for. Full
 * validation runs features, then registry, then encoded size, and the first refusal is the one
 * returned. The feature pass compares the declared version with the one derived from the contents,
 * so a new feature has to be added to that derivation as well. The state is only read, never
 * repaired.
 */
#include "core/synth_host/state/validation.hpp"

#include <algorithm>

#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/synth/patch/patch_gates.hpp"
#include "core/synth_host/state/allocations.hpp"
#include "core/synth_host/state/channel_controls.hpp"
#include "core/synth_host/state/state_json.hpp"
#include "core/synth_host/texts.hpp"

namespace veltrane::synth_host {
namespace {

// Macros 0 to 7 fit the older versions; a macro 8 in the patch or in a target calls for at least
// version 5.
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

// Live bindings and omissions hold bare targets, so only the retired and dormant lists have a law
// to test.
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

// The declared version counts too: a state marked 9 without any 64-bit content still yields 9, and
// so passes the equality check in the feature pass.
bool has_version_nine(const State& state) {
  return state.version == 9 || state.patch.target_precision == synth::NumericPrecision::Binary64 ||
         any_retired_law(state, wide_parameter_law);
}

bool has_version_ten(const State& state) {
  return state.version == 10 ||
         state.patch.mapping_precision == synth::NumericPrecision::Binary64 ||
         any_retired_law(state, wide_macro_law);
}

// Returns a view into the text table rather than into `message`, so the result does not depend on
// how long the gate's error string lives.
std::string_view static_gate_text(const std::string& message) {
  for (const std::string_view text : texts::kPrecisionGates) {
    if (text == message) return text;
  }
  return texts::kUnknownPrecisionGate;
}

HostStatus refuse(std::string_view text) { return tl::unexpected(HostError::invalid(text)); }

}  // namespace

// Tests run from the newest feature to the oldest, and the first match wins. A state with output
// effects and allocations but no maximum macro gives 4, and adding a global target raises it to 7.
// Reordering the tests would report a version too old for the contents.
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
    return 5;
  }
  if (state.allocations) return 4;
  if (!state.retired_bindings.empty() || !state.absent_omissions.empty()) return 3;
  if (state.output_effects) return 2;
  return 1;
}

// True for exactly those states whose required version is 9 or 10.
bool host_state_law_sensitive(const State& state) {
  return has_version_nine(state) || has_version_ten(state);
}

HostStatus host_state_validate_features(const State& state) {
  // The version must match exactly, so one that is too high is refused as well: a state marked 5
  // whose newest feature is plain allocations requires 4 and fails.
  if (state.version != host_state_required_version(state) ||
      state.normalized_bits.size() != kHostSlotCount) {
    return refuse(texts::kUnsupportedState);
  }
  using Gate = synth::GateResult (*)(const synth::Patch&);
  // The gates run in this order and the first to fail picks the message, so moving one can change
  // the text for a patch that breaks several.
  for (const Gate gate :
       {&synth::check_target_precision, &synth::check_parameter_domains,
        &synth::check_filter_numerics, &synth::check_function_numerics, &synth::check_fm_numerics,
        &synth::check_oscillator_precision, &synth::check_mapping_precision}) {
    if (auto passed = gate(state.patch); !passed) {
      return refuse(static_gate_text(passed.error()));
    }
  }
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

HostStatus host_state_validate_registry(const State& state) {
  if (state.output_effects) {
    if (!fx::check_effect_document(*state.output_effects)) {
      return refuse(texts::kInvalidOutputEffects);
    }
  }
  if (state.bindings.size() != kHostSlotCount) return refuse(texts::kBindingCount);
  for (std::size_t slot = 0; slot < state.bindings.size(); ++slot) {
    // Empty slots are skipped because two of them would compare equal and be taken for a
    // duplicate.
    if (!state.bindings[slot]) continue;
    // Looking only at later slots covers each pair once: a target in slots 2 and 9 is found while
    // slot 2 is checked.
    for (std::size_t later = slot + 1; later < state.bindings.size(); ++later) {
      if (state.bindings[later] == state.bindings[slot]) return refuse(texts::kDuplicateTarget);
    }
  }
  return allocation_history_check_explicit(state);
}

HostStatus host_state_validate_size(const State& state, std::size_t limit) {
  auto size = host_state_encoded_size(state, limit);
  if (!size) return tl::unexpected(std::move(size.error()));
  // Two different failures: an error above means the size could not be worked out, while a result
  // that tests false here is refused as over the limit.
  if (!*size) return refuse(texts::kStateTooLarge);
  return {};
}

HostStatus host_state_validate(const State& state) {
  if (auto features = host_state_validate_features(state); !features) return features;
  if (auto registry = host_state_validate_registry(state); !registry) return registry;
  // Size comes last, so a state that is both malformed and too large is refused for its contents.
  return host_state_validate_size(state, kMaxHostStateBytes);
}

}  // namespace veltrane::synth_host
