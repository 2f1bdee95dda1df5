// The port and parameter lists and the primary field of the `vca` node kind.
// Internal: only the node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kVcaLists{.tag = T::Vca,
                                 .inputs = one(pt::kVcaInputs),
                                 .outputs = one(pt::kAudioOutputs),
                                 .parameters = ct::one<ct::kVca>()};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
