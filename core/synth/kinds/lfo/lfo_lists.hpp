// The port and parameter lists and the primary field of the `lfo` node kind,
// and its payload fields in their stored order. Internal: only the node kind
// rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kLfoLists{.tag = T::Lfo,
                                 .primary = option<&K::Lfo::shape>(),
                                 .outputs = one(pt::kLfoOutputs),
                                 .parameters = ct::one<ct::kLfo>()};

constexpr auto payload_fields(std::type_identity<K::Lfo>) {
  return std::tuple{base::Field{"shape", &K::Lfo::shape}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
