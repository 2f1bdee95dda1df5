// The `granular` node kind's payload, `NodeKind::Granular`: its payload fields,
// in declaration order.
#pragma once

#include <cstdint>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct GranularPayload {
  SampleId sample = 0;
  std::uint8_t grains = 0;
  friend bool operator==(const GranularPayload&, const GranularPayload&) = default;
};

}  // namespace veltrane::synth
