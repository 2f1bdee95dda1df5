// The `vca` node kind's payload, `NodeKind::Vca`: no payload (the reader
// ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct VcaPayload {
  friend bool operator==(const VcaPayload&, const VcaPayload&) = default;
};

}  // namespace veltrane::synth
