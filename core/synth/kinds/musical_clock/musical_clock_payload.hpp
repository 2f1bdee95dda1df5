// The `musical_clock` node kind's payload, `NodeKind::MusicalClock`: no payload
// (the reader ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct MusicalClockPayload {
  friend bool operator==(const MusicalClockPayload&, const MusicalClockPayload&) = default;
};

}  // namespace veltrane::synth
