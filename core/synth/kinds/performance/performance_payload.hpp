// The `performance` node kind's payload, `NodeKind::Performance`: no payload
// (the reader ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct PerformancePayload {
  friend bool operator==(const PerformancePayload&, const PerformancePayload&) = default;
};

}  // namespace veltrane::synth
