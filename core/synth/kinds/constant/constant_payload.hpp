// The `constant` node kind's payload, `NodeKind::Constant`: no payload (the
// reader ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct ConstantPayload {
  friend bool operator==(const ConstantPayload&, const ConstantPayload&) = default;
};

}  // namespace veltrane::synth
