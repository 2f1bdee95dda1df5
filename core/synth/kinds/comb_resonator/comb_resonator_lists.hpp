// The port and parameter lists and the primary field of the `comb_resonator`
// node kind, and its payload fields in their stored order. Internal: only the
// node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kCombResonatorLists{
    .tag = T::CombResonator,
    .primary = option<&K::CombResonator::mode>(),
    .inputs = by_mode(pt::kCombResonatorFeedbackInputs, pt::kCombResonatorDecayInputs,
                      ModeRule::FirstOrOthers),
    .outputs = one(pt::kCombResonatorOutputs),
    .parameters =
        ct::by_mode<ct::kCombResonatorFeedback, ct::kCombResonatorDecay>(ModeRule::FirstOrOthers)};

constexpr auto payload_fields(std::type_identity<K::CombResonator>) {
  return std::tuple{base::Field{"minimum_frequency_hz", &K::CombResonator::minimum_frequency_hz},
                    base::Field{"mode", &K::CombResonator::mode}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
