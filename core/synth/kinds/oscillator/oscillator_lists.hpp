// The port and parameter lists and the primary field of the `oscillator` node
// kind, and its payload fields in their stored order. Internal: only the node
// kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kOscillatorLists{.tag = T::Oscillator,
                                        .primary = option<&K::Oscillator::waveform>(),
                                        .inputs = one(pt::kOscillatorPitchInputs),
                                        .outputs = one(pt::kAudioOutputs),
                                        .parameters = ct::one<ct::kOscillator>()};

constexpr auto payload_fields(std::type_identity<K::Oscillator>) {
  return std::tuple{base::Field{"waveform", &K::Oscillator::waveform}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
