// The port and parameter lists and the primary field of the `colored_noise`
// node kind, and its payload fields in their stored order. Internal: only the
// node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kColoredNoiseLists{
    .tag = T::ColoredNoise,
    .primary = count<&K::ColoredNoise::sections>(kMaxNoiseSections, kSectionsMessage),
    .inputs = one(pt::kColoredNoiseInputs),
    .outputs = one(pt::kColoredNoiseOutputs),
    .parameters = ct::one<ct::kColoredNoise>()};

constexpr auto payload_fields(std::type_identity<K::ColoredNoise>) {
  return std::tuple{base::Field{"sections", &K::ColoredNoise::sections}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
