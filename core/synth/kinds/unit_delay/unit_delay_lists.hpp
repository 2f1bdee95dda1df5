// The port and parameter lists and the primary field of the `unit_delay` node
// kind. Internal: only the node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kUnitDelayLists{
    .tag = T::UnitDelay, .inputs = one(pt::kUnitDelayInputs), .outputs = one(pt::kValueOutputs)};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
