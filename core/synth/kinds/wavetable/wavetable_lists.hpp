// The port and parameter lists and the primary field of the `wavetable` node
// kind, and its payload fields in their stored order. Internal: only the node
// kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kWavetableLists{.tag = T::Wavetable,
                                       .inputs = one(pt::kWavetableInputs),
                                       .outputs = one(pt::kAudioOutputs),
                                       .parameters = ct::one<ct::kWavetable>()};

constexpr auto payload_fields(std::type_identity<K::Wavetable>) {
  return std::tuple{base::Field{"bank", &K::Wavetable::bank}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
