// The `sample_player` node kind's payload, `NodeKind::SamplePlayer`: its
// payload fields, in declaration order.
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct SamplePlayerPayload {
  SampleId sample = 0;
  friend bool operator==(const SamplePlayerPayload&, const SamplePlayerPayload&) = default;
};

}  // namespace veltrane::synth
