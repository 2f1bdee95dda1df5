// The port and parameter lists and the primary field of the
// `multi_wave_oscillator` node kind. Internal: only the node kind rows include
// this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kMultiWaveOscillatorLists{.tag = T::MultiWaveOscillator,
                                                 .inputs = one(pt::kMultiWaveOscillatorInputs),
                                                 .outputs = one(pt::kMultiWaveOscillatorOutputs),
                                                 .parameters = ct::one<ct::kMultiWaveOscillator>()};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
