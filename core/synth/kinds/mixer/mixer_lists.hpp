// The port and parameter lists and the primary field of the `mixer` node kind.
// Internal: only the node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kMixerLists{.tag = T::Mixer,
                                   .inputs = one(pt::kMixerInputs),
                                   .outputs = one(pt::kValueOutputs),
                                   .parameters = ct::one<ct::kMixer>()};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
