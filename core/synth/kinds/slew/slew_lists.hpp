// The port and parameter lists and the primary field of the `slew` node kind,
// and its payload fields in their stored order. Internal: only the node kind
// rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kSlewLists{
    .tag = T::Slew,
    .primary = option<&K::Slew::mode>(),
    .inputs = by_mode(pt::kSlewRateInputs, pt::kSlewTimeConstantInputs, ModeRule::FirstOrOthers),
    .outputs = one(pt::kSlewOutputs),
    .parameters = ct::by_mode<ct::kSlewRate, ct::kSlewTimeConstant>(ModeRule::LowBit)};

constexpr auto payload_fields(std::type_identity<K::Slew>) {
  return std::tuple{base::Field{"mode", &K::Slew::mode}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
