// The port and parameter lists and the primary field of the `filter` node kind,
// and its payload fields in their stored order. Internal: only the node kind
// rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kFilterLists{.tag = T::Filter,
                                    .primary = option<&K::Filter::mode>(),
                                    .inputs = one(pt::kFilterInputs),
                                    .outputs = one(pt::kAudioOutputs),
                                    .parameters = ct::one<ct::kFilter>()};

constexpr auto payload_fields(std::type_identity<K::Filter>) {
  return std::tuple{base::Field{"mode", &K::Filter::mode}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
