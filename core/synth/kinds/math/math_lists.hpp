// The port and parameter lists and the primary field of the `math` node kind,
// and its payload fields in their stored order. Internal: only the node kind
// rows include this.
#pragma once

#include "core/synth/kinds/node_kind_row_forms.hpp"

namespace veltrane::synth::node_kind_table {
namespace {

constexpr NodeKindInfo kMathLists{.tag = T::Math,
                                  .primary = option<&K::Math::operation>(),
                                  .inputs = one(pt::kMathInputs),
                                  .outputs = one(pt::kValueOutputs),
                                  .parameters = ct::one<ct::kMath>()};

constexpr auto payload_fields(std::type_identity<K::Math>) {
  return std::tuple{base::Field{"operation", &K::Math::operation}};
}

}  // namespace
}  // namespace veltrane::synth::node_kind_table
