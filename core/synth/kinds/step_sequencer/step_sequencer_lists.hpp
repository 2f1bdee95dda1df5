// The port and parameter lists and the primary field of the `step_sequencer`
// node kind. Internal: only the node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kStepSequencerLists{.tag = T::StepSequencer,
                                           .inputs = one(pt::kStepSequencerInputs),
                                           .outputs = one(pt::kStepSequencerOutputs),
                                           .parameters = ct::one<ct::kStepSequencer>()};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
