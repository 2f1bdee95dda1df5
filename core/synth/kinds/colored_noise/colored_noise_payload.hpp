// The `colored_noise` node kind's payload, `NodeKind::ColoredNoise`: its
// payload fields, in declaration order.
#pragma once

#include <cstdint>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct ColoredNoisePayload {
  std::uint8_t sections = 0;
  friend bool operator==(const ColoredNoisePayload&, const ColoredNoisePayload&) = default;
};

}  // namespace veltrane::synth
