// The port and parameter lists and the primary field of the `additive` node
// kind, and its payload fields in their stored order. Internal: only the node
// kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kAdditiveLists{
    .tag = T::Additive,
    .primary = count<&K::Additive::partials>(kMaxPartials, kPartialsMessage),
    .inputs = one(pt::kAdditiveInputs),
    .outputs = one(pt::kAudioOutputs),
    .parameters = ct::kAdditive};

constexpr auto payload_fields(std::type_identity<K::Additive>) {
  return std::tuple{base::Field{"partials", &K::Additive::partials}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
