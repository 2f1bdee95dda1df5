// The `mixer` node kind's payload, `NodeKind::Mixer`: no payload (the reader
// ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct MixerPayload {
  friend bool operator==(const MixerPayload&, const MixerPayload&) = default;
};

}  // namespace veltrane::synth
