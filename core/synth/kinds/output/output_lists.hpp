// The port and parameter lists and the primary field of the `output` node kind.
// Internal: only the node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kOutputLists{.tag = T::Output,
                                    .inputs = one(pt::kOutputInputs),
                                    .outputs = one(pt::kOutputOutputs),
                                    .parameters = ct::one<ct::kOutput>()};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
