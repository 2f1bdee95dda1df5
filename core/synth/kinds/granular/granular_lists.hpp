// The port and parameter lists and the primary field of the `granular` node
// kind, and its payload fields in their stored order. Internal: only the node
// kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kGranularLists{
    .tag = T::Granular,
    .primary =
        count<&K::Granular::grains>(kMaxGranularGrains, "granular source requires 1..=64 grains"),
    .inputs = one(pt::kGranularInputs),
    .outputs = one(pt::kGranularOutputs),
    .parameters = ct::one<ct::kGranular>()};

constexpr auto payload_fields(std::type_identity<K::Granular>) {
  return std::tuple{base::Field{"sample", &K::Granular::sample},
                    base::Field{"grains", &K::Granular::grains}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
