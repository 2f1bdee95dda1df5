/*
 * Records used identities as one watermark per kind plus a sorted list of the low macro
 * identities. Inference reads what the state still mentions, the effective history merges in what
 * was stored, and allocation_history_store writes back what inference alone would lose.
 * allocation_history_check_explicit enforces that same reduced form on a stored history. Inference
 * and merging raise marks and never lower them.
 */
#include "core/synth_host/host_state/allocations.hpp"

#include <algorithm>
#include <optional>

#include "core/synth_host/host_state/state_json.hpp"
#include "core/synth_host/host_state/validation.hpp"
#include "core/synth_host/texts.hpp"

namespace veltrane::synth_host {
namespace {

using Watermark = std::optional<std::uint32_t>;
using WatermarkField = Watermark AllocationHistory::*;

// maximum_macro is left out because its lower bound is kTrackedMacroCount, which validation tests
// on its own.
constexpr WatermarkField kNonZeroWatermarks[] = {
    &AllocationHistory::maximum_node, &AllocationHistory::maximum_effect,
    &AllocationHistory::maximum_sample, &AllocationHistory::maximum_wavetable,
    &AllocationHistory::maximum_spectrum};

constexpr WatermarkField kAllWatermarks[] = {
    &AllocationHistory::maximum_node,     &AllocationHistory::maximum_effect,
    &AllocationHistory::maximum_sample,   &AllocationHistory::maximum_wavetable,
    &AllocationHistory::maximum_spectrum, &AllocationHistory::maximum_macro};

// A stored history keeps these marks only while they exceed the inferred ones. Node and effect
// marks have to be stored in full instead.
constexpr WatermarkField kResourceWatermarks[] = {
    &AllocationHistory::maximum_sample, &AllocationHistory::maximum_wavetable,
    &AllocationHistory::maximum_spectrum, &AllocationHistory::maximum_macro};

// An absent watermark is below every present one.
void raise(Watermark& watermark, std::uint32_t value) {
  if (!watermark || *watermark < value) watermark = value;
}

// Identity 0 leaves no mark, since allocation_history_validate refuses a watermark of 0.
void raise_non_zero(Watermark& watermark, std::uint32_t value) {
  if (value != 0) raise(watermark, value);
}

// Counts the identity a target refers to, so that one surviving only in a retired, dormant or
// omitted entry is still treated as used. Other target kinds, such as globals, leave the history
// as it is.
void infer_target(AllocationHistory& history, const Target& target) {
  if (const auto* parameter = std::get_if<Target::Parameter>(&target.kind)) {
    raise_non_zero(history.maximum_node, parameter->key.node);
  } else if (const auto* effect = std::get_if<Target::OutputEffect>(&target.kind)) {
    raise_non_zero(history.maximum_effect, effect->key.node);
  } else if (const auto* macro = std::get_if<Target::Macro>(&target.kind)) {
    allocation_history_record_macro(history, macro->id);
  }
}

HostStatus invalid(std::string_view text) { return tl::unexpected(HostError::invalid(text)); }

}  // namespace

HostStatus allocation_history_validate(const AllocationHistory& history) {
  for (const WatermarkField field : kNonZeroWatermarks) {
    // An absent mark passes, because an empty optional does not equal 0.
    if (history.*field == 0u) return invalid(texts::kZeroWatermark);
  }
  const auto& macros = history.macros;
  bool macros_valid = macros.size() <= kTrackedMacroCount;
  for (std::size_t i = 0; macros_valid && i < macros.size(); ++i) {
    // Strictly rising order also rules out duplicates, and the binary search in
    // allocation_history_record_macro relies on it: 0, 3, 7 passes, while 3, 3 and 7, 3 are
    // refused.
    macros_valid = macros[i] < kTrackedMacroCount && (i == 0 || macros[i - 1] < macros[i]);
  }
  if (!macros_valid || (history.maximum_macro && *history.maximum_macro < kTrackedMacroCount)) {
    return invalid(texts::kMacroIdentities);
  }
  return {};
}

void allocation_history_record_macro(AllocationHistory& history, std::uint32_t macro) {
  if (macro >= kTrackedMacroCount) {
    raise(history.maximum_macro, macro);
    return;
  }
  const auto at = std::lower_bound(history.macros.begin(), history.macros.end(), macro);
  // Inserting at the lower bound keeps the list sorted and free of duplicates: recording 4 into 1,
  // 6 gives 1, 4, 6, and recording it again changes nothing.
  if (at == history.macros.end() || *at != macro) history.macros.insert(at, macro);
}

HostResult<bool> allocation_history_merge(AllocationHistory& self, const AllocationHistory& other) {
  if (auto valid = allocation_history_validate(self); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  // Both sides are checked before the first write, which is what leaves `self` untouched on an
  // error.
  if (auto valid = allocation_history_validate(other); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  const AllocationHistory before = self;
  for (const WatermarkField field : kAllWatermarks) {
    if (other.*field) raise(self.*field, *(other.*field));
  }
  for (const std::uint32_t macro : other.macros) allocation_history_record_macro(self, macro);
  return self != before;
}

AllocationHistory allocation_history_infer(const State& state) {
  AllocationHistory history;
  const synth::Patch& patch = state.patch;
  for (const auto& node : patch.nodes) raise_non_zero(history.maximum_node, node.id);
  for (const auto& sample : patch.samples) raise_non_zero(history.maximum_sample, sample.id);
  for (const auto& table : patch.wavetables) raise_non_zero(history.maximum_wavetable, table.id);
  for (const auto& spectrum : patch.spectra) raise_non_zero(history.maximum_spectrum, spectrum.id);
  for (const auto& macro : patch.macros) allocation_history_record_macro(history, macro.id);
  if (state.output_effects) {
    for (const auto& node : state.output_effects->nodes) {
      raise_non_zero(history.maximum_effect, node.id);
    }
  }
  for (const auto& bound : state.bindings) {
    if (bound) infer_target(history, *bound);
  }
  for (const auto* list : {&state.retired_bindings, &state.dormant_bindings}) {
    for (const RetiredBinding& binding : *list) infer_target(history, binding.target);
  }
  for (const Target& target : state.absent_omissions) infer_target(history, target);
  return history;
}

AllocationHistory allocation_history_effective(const State& state) {
  AllocationHistory history = allocation_history_infer(state);
  if (state.allocations) {
    // The whole-state validation has checked the stored history.
    (void)allocation_history_merge(history, *state.allocations);
  }
  return history;
}

void allocation_history_store(State& state, const AllocationHistory& history) {
  const AllocationHistory inferred = allocation_history_infer(state);
  if (history == inferred) {
    state.allocations.reset();
  } else {
    AllocationHistory stored = history;
    for (const WatermarkField field : kResourceWatermarks) {
      const Watermark& mine = inferred.*field;
      // With an inferred sample mark of 5, a history mark of 5 is dropped and one of 8 is kept.
      // Nothing is lost, since the next inference finds the 5 again.
      if (stored.*field && mine && *(stored.*field) <= *mine) (stored.*field).reset();
    }
    state.allocations = std::move(stored);
  }
  // This has to follow the change to the allocations, so that the version is computed from the
  // finished state.
  state.version = host_state_required_version(state);
}

HostStatus allocation_history_check_explicit(const State& state) {
  if (!state.allocations) return {};
  const AllocationHistory& stored = *state.allocations;
  if (auto valid = allocation_history_validate(stored); !valid) return valid;
  const AllocationHistory inferred = allocation_history_infer(state);
  AllocationHistory merged = inferred;
  if (auto merge = allocation_history_merge(merged, stored); !merge) {
    return tl::unexpected(std::move(merge.error()));
  }
  // Merging must not change the stored node mark, effect mark or macro list, so these have to
  // cover the inferred ones already: stored node 5 against inferred node 7 merges to 7 and is
  // refused. The last test refuses a history that adds nothing to the inferred one;
  // allocation_history_store leaves such a history absent.
  if (merged.maximum_node != stored.maximum_node ||
      merged.maximum_effect != stored.maximum_effect || merged.macros != stored.macros ||
      merged == inferred) {
    return invalid(texts::kExplicitHistory);
  }
  for (const WatermarkField field : kResourceWatermarks) {
    if (stored.*field && inferred.*field && *(stored.*field) <= *(inferred.*field)) {
      return invalid(texts::kResourceHistory);
    }
  }
  return {};
}

HostResult<State> host_state_with_allocation_history(State state,
                                                     const AllocationHistory& requested) {
  if (auto valid = allocation_history_validate(requested); !valid) {
    return tl::unexpected(std::move(valid.error()));
  }
  // Merging into the effective history lets a request raise marks but not lower them; a request
  // below the present marks is absorbed without an error.
  AllocationHistory history = allocation_history_effective(state);
  if (auto merged = allocation_history_merge(history, requested); !merged) {
    return tl::unexpected(std::move(merged.error()));
  }
  allocation_history_store(state, history);
  // The checks run on the rewritten state, because the store may have changed both its history and
  // its version. A failure discards this by-value copy.
  if (auto features = host_state_validate_features(state); !features) {
    return tl::unexpected(std::move(features.error()));
  }
  if (auto explicit_history = allocation_history_check_explicit(state); !explicit_history) {
    return tl::unexpected(std::move(explicit_history.error()));
  }
  if (auto size = host_state_validate_size(state, kMaxHostStateBytes); !size) {
    return tl::unexpected(std::move(size.error()));
  }
  return state;
}

}  // namespace veltrane::synth_host
