// The `fm_operator` node kind's payload, `NodeKind::FmOperator`: no payload
// (the reader ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct FmOperatorPayload {
  friend bool operator==(const FmOperatorPayload&, const FmOperatorPayload&) = default;
};

}  // namespace veltrane::synth
