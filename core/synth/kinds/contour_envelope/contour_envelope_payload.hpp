// The `contour_envelope` node kind's payload, `NodeKind::ContourEnvelope`: no
// payload (the reader ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct ContourEnvelopePayload {
  friend bool operator==(const ContourEnvelopePayload&, const ContourEnvelopePayload&) = default;
};

}  // namespace veltrane::synth
