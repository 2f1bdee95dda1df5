// The `lfo` node kind's payload, `NodeKind::Lfo`: its payload fields, in
// declaration order.
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct LfoPayload {
  LfoShape shape = LfoShape::Sine;
  friend bool operator==(const LfoPayload&, const LfoPayload&) = default;
};

}  // namespace veltrane::synth
