// The `multi_wave_oscillator` node kind's payload,
// `NodeKind::MultiWaveOscillator`: a payload without fields (the reader refuses
// extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct MultiWaveOscillatorPayload {
  friend bool operator==(const MultiWaveOscillatorPayload&,
                         const MultiWaveOscillatorPayload&) = default;
};

}  // namespace veltrane::synth
