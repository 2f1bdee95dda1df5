// The `unit_delay` node kind's payload, `NodeKind::UnitDelay`: no payload (the
// reader ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct UnitDelayPayload {
  friend bool operator==(const UnitDelayPayload&, const UnitDelayPayload&) = default;
};

}  // namespace veltrane::synth
