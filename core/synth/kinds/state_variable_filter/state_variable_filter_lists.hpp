// The port and parameter lists and the primary field of the
// `state_variable_filter` node kind. Internal: only the node kind rows include
// this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kStateVariableFilterLists{.tag = T::StateVariableFilter,
                                                 .inputs = one(pt::kStateVariableFilterInputs),
                                                 .outputs = one(pt::kStateVariableFilterOutputs),
                                                 .parameters = ct::one<ct::kStateVariableFilter>()};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
