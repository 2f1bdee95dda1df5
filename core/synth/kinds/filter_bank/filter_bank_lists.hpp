// The port and parameter lists and the primary field of the `filter_bank` node
// kind. Internal: only the node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kFilterBankLists{.tag = T::FilterBank,
                                        .inputs = one(pt::kFilterBankInputs),
                                        .outputs = one(pt::kFilterBankOutputs),
                                        .parameters = ct::one<ct::kFilterBank>()};

}  // namespace
}  // namespace veltrane::synth::node_kind_table
