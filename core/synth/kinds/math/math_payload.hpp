// The `math` node kind's payload, `NodeKind::Math`: its payload fields, in
// declaration order.
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct MathPayload {
  MathOperation operation = MathOperation::Add;
  friend bool operator==(const MathPayload&, const MathPayload&) = default;
};

}  // namespace veltrane::synth
