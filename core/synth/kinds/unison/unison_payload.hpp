// The `unison` node kind's payload, `NodeKind::Unison`: its payload fields, in
// declaration order.
#pragma once

#include <cstdint>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct UnisonPayload {
  Waveform waveform = Waveform::Sine;
  std::uint8_t oscillators = 0;
  friend bool operator==(const UnisonPayload&, const UnisonPayload&) = default;
};

}  // namespace veltrane::synth
