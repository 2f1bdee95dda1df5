// The port and parameter lists and the primary field of the `sequential_switch`
// node kind, and its payload fields in their stored order. Internal: only the
// node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kSequentialSwitchLists{
    .tag = T::SequentialSwitch,
    .primary = count<&K::SequentialSwitch::channels>(kMaxSequentialSwitchChannels,
                                                     "sequential switch requires 1..=16 channels"),
    .inputs = pt::kSequentialSwitchInputs,
    .outputs = pt::kSequentialSwitchOutputs,
    .parameters = ct::kSequentialSwitch};

constexpr auto payload_fields(std::type_identity<K::SequentialSwitch>) {
  return std::tuple{base::Field{"channels", &K::SequentialSwitch::channels}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
