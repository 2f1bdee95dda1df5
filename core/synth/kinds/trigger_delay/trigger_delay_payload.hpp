// The `trigger_delay` node kind's payload, `NodeKind::TriggerDelay`: its
// payload fields, in declaration order.
#pragma once

#include <cstdint>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct TriggerDelayPayload {
  std::uint8_t channels = 0;
  friend bool operator==(const TriggerDelayPayload&, const TriggerDelayPayload&) = default;
};

}  // namespace veltrane::synth
