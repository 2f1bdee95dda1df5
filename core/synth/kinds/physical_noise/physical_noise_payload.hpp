// The `physical_noise` node kind's payload, `NodeKind::PhysicalNoise`: its
// payload fields, in declaration order.
#pragma once

#include <cstdint>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct PhysicalNoisePayload {
  std::uint8_t sections = 0;
  friend bool operator==(const PhysicalNoisePayload&, const PhysicalNoisePayload&) = default;
};

}  // namespace veltrane::synth
