// The `sequential_switch` node kind's payload, `NodeKind::SequentialSwitch`:
// its payload fields, in declaration order.
#pragma once

#include <cstdint>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct SequentialSwitchPayload {
  std::uint8_t channels = 0;
  friend bool operator==(const SequentialSwitchPayload&, const SequentialSwitchPayload&) = default;
};

}  // namespace veltrane::synth
