// The port and parameter lists and the primary field of the `control_sequencer`
// node kind, and its payload fields in their stored order. Internal: only the
// node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kControlSequencerLists{
    .tag = T::ControlSequencer,
    .primary = count<&K::ControlSequencer::steps>(kMaxControlSequencerSteps,
                                                  "control sequencer requires 1..=32 steps"),
    .inputs = pt::kControlSequencerInputs,
    .outputs = pt::kControlSequencerOutputs,
    .parameters = ct::kControlSequencer};

constexpr auto payload_fields(std::type_identity<K::ControlSequencer>) {
  return std::tuple{base::Field{"steps", &K::ControlSequencer::steps}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
