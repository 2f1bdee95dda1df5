// The `slew` node kind's payload, `NodeKind::Slew`: its payload fields, in
// declaration order.
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct SlewPayload {
  SlewMode mode = SlewMode::Linear;
  friend bool operator==(const SlewPayload&, const SlewPayload&) = default;
};

}  // namespace veltrane::synth
