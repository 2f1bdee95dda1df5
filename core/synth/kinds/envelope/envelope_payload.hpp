// The `envelope` node kind's payload, `NodeKind::Envelope`: no payload (the
// reader ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct EnvelopePayload {
  friend bool operator==(const EnvelopePayload&, const EnvelopePayload&) = default;
};

}  // namespace veltrane::synth
