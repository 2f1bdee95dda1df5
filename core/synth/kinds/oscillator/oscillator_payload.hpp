// The `oscillator` node kind's payload, `NodeKind::Oscillator`: its payload
// fields, in declaration order.
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct OscillatorPayload {
  Waveform waveform = Waveform::Sine;
  friend bool operator==(const OscillatorPayload&, const OscillatorPayload&) = default;
};

}  // namespace veltrane::synth
