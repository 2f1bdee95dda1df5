// The `control_sequencer` node kind's payload, `NodeKind::ControlSequencer`:
// its payload fields, in declaration order.
#pragma once

#include <cstdint>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct ControlSequencerPayload {
  std::uint8_t steps = 0;
  friend bool operator==(const ControlSequencerPayload&, const ControlSequencerPayload&) = default;
};

}  // namespace veltrane::synth
