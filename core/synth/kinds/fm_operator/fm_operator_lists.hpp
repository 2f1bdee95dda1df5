// The port and parameter lists and the primary field of the `fm_operator` node
// kind. Internal: only the node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kFmOperatorLists{.tag = T::FmOperator,
                                        .inputs = one(pt::kPhaseModulatedPitchInputs),
                                        .outputs = one(pt::kAudioOutputs),
                                        .parameters = ct::one<ct::kFmOperator>()};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
