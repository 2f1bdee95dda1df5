// The port and parameter lists and the primary field of the `wavefolder` node
// kind. Internal: only the node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kWavefolderLists{.tag = T::Wavefolder,
                                        .inputs = one(pt::kWavefolderInputs),
                                        .outputs = one(pt::kWavefolderOutputs),
                                        .parameters = ct::one<ct::kWavefolder>()};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
