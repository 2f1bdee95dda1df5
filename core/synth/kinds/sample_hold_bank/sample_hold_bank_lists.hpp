// The port and parameter lists and the primary field of the `sample_hold_bank`
// node kind, and its payload fields in their stored order. Internal: only the
// node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kSampleHoldBankLists{
    .tag = T::SampleHoldBank,
    .primary = count<&K::SampleHoldBank::channels>(kMaxSampleHoldBankChannels,
                                                   "sample/hold bank requires 1..=32 channels"),
    .inputs = pt::kSampleHoldBankInputs,
    .outputs = pt::kSampleHoldBankOutputs,
    .parameters = ct::kSampleHoldBank};

constexpr auto payload_fields(std::type_identity<K::SampleHoldBank>) {
  return std::tuple{base::Field{"channels", &K::SampleHoldBank::channels}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
