// The `sync_oscillator` node kind's payload, `NodeKind::SyncOscillator`: its
// payload fields, in declaration order.
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct SyncOscillatorPayload {
  Waveform waveform = Waveform::Sine;
  friend bool operator==(const SyncOscillatorPayload&, const SyncOscillatorPayload&) = default;
};

}  // namespace veltrane::synth
