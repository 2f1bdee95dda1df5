// The `wavetable` node kind's payload, `NodeKind::Wavetable`: its payload
// fields, in declaration order.
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct WavetablePayload {
  WavetableId bank = 0;
  friend bool operator==(const WavetablePayload&, const WavetablePayload&) = default;
};

}  // namespace veltrane::synth
