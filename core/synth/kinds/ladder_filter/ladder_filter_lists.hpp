// The port and parameter lists and the primary field of the `ladder_filter`
// node kind, and its payload fields in their stored order. Internal: only the
// node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kLadderFilterLists{.tag = T::LadderFilter,
                                          .primary = option<&K::LadderFilter::mode>(),
                                          .inputs = one(pt::kLadderFilterInputs),
                                          .outputs = one(pt::kLadderFilterOutputs),
                                          .parameters = ct::one<ct::kLadderFilter>()};

constexpr auto payload_fields(std::type_identity<K::LadderFilter>) {
  return std::tuple{base::Field{"mode", &K::LadderFilter::mode}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
