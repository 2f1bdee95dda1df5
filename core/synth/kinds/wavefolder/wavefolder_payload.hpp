// The `wavefolder` node kind's payload, `NodeKind::Wavefolder`: a payload
// without fields (the reader refuses extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct WavefolderPayload {
  friend bool operator==(const WavefolderPayload&, const WavefolderPayload&) = default;
};

}  // namespace veltrane::synth
