// The `sample_hold` node kind's payload, `NodeKind::SampleHold`: no payload
// (the reader ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct SampleHoldPayload {
  friend bool operator==(const SampleHoldPayload&, const SampleHoldPayload&) = default;
};

}  // namespace veltrane::synth
