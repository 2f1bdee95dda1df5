// The port and parameter lists and the primary field of the `performance` node
// kind. Internal: only the node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kPerformanceLists{.tag = T::Performance,
                                         .outputs = one(pt::kPerformanceOutputs)};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
