// The `step_sequencer` node kind's payload, `NodeKind::StepSequencer`: no
// payload (the reader ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct StepSequencerPayload {
  friend bool operator==(const StepSequencerPayload&, const StepSequencerPayload&) = default;
};

}  // namespace veltrane::synth
