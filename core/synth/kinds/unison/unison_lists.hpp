// The port and parameter lists and the primary field of the `unison` node kind,
// and its payload fields in their stored order. Internal: only the node kind
// rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kUnisonLists{
    .tag = T::Unison,
    .primary = count<&K::Unison::oscillators>(kMaxUnisonOscillators,
                                              "unison source requires 1..=16 oscillators"),
    .inputs = one(pt::kUnisonInputs),
    .outputs = pt::kUnisonOutputs,
    .parameters = ct::kUnison};

constexpr auto payload_fields(std::type_identity<K::Unison>) {
  return std::tuple{base::Field{"waveform", &K::Unison::waveform},
                    base::Field{"oscillators", &K::Unison::oscillators}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
