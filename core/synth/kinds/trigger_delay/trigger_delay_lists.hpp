// The port and parameter lists and the primary field of the `trigger_delay`
// node kind, and its payload fields in their stored order. Internal: only the
// node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kTriggerDelayLists{
    .tag = T::TriggerDelay,
    .primary = count<&K::TriggerDelay::channels>(kMaxTriggerDelayChannels,
                                                 "trigger delay requires 1..=32 channels"),
    .inputs = pt::kTriggerDelayInputs,
    .outputs = pt::kTriggerDelayOutputs,
    .parameters = ct::kTriggerDelay};

constexpr auto payload_fields(std::type_identity<K::TriggerDelay>) {
  return std::tuple{base::Field{"channels", &K::TriggerDelay::channels}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
