// The `ladder_filter` node kind's payload, `NodeKind::LadderFilter`: its
// payload fields, in declaration order.
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct LadderFilterPayload {
  LadderMode mode = LadderMode::Lowpass;
  friend bool operator==(const LadderFilterPayload&, const LadderFilterPayload&) = default;
};

}  // namespace veltrane::synth
