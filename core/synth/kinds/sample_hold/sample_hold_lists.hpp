// The port and parameter lists and the primary field of the `sample_hold` node
// kind. Internal: only the node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kSampleHoldLists{
    .tag = T::SampleHold, .inputs = one(pt::kSampleHoldInputs), .outputs = one(pt::kValueOutputs)};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
