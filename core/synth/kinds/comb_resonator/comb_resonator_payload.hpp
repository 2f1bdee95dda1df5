// The `comb_resonator` node kind's payload, `NodeKind::CombResonator`: its
// payload fields, in declaration order.
#pragma once

#include <cstdint>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct CombResonatorPayload {
  std::uint16_t minimum_frequency_hz = 0;
  CombMode mode = CombMode::Feedback;
  friend bool operator==(const CombResonatorPayload&, const CombResonatorPayload&) = default;
};

}  // namespace veltrane::synth
