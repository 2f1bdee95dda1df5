// The `noise` node kind's payload, `NodeKind::Noise`: no payload (the reader
// ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct NoisePayload {
  friend bool operator==(const NoisePayload&, const NoisePayload&) = default;
};

}  // namespace veltrane::synth
