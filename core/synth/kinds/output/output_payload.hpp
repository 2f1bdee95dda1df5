// The `output` node kind's payload, `NodeKind::Output`: no payload (the reader
// ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct OutputPayload {
  friend bool operator==(const OutputPayload&, const OutputPayload&) = default;
};

}  // namespace veltrane::synth
