// The port and parameter lists and the primary field of the
// `function_generator` node kind, and its payload fields in their stored order.
// Internal: only the node kind rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kFunctionGeneratorLists{
    .tag = T::FunctionGenerator,
    .primary = count<&K::FunctionGenerator::segments>(
        kMaxFunctionGeneratorSegments, "function generator requires 1..=64 segments"),
    .inputs = one(pt::kFunctionGeneratorInputs),
    .outputs = one(pt::kFunctionGeneratorOutputs),
    .parameters = ct::kFunctionGenerator};

constexpr auto payload_fields(std::type_identity<K::FunctionGenerator>) {
  return std::tuple{base::Field{"segments", &K::FunctionGenerator::segments},
                    base::Field{"mode", &K::FunctionGenerator::mode}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
