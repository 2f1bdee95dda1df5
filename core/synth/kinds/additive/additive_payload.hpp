// The `additive` node kind's payload, `NodeKind::Additive`: its payload fields,
// in declaration order.
#pragma once

#include <cstdint>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct AdditivePayload {
  std::uint8_t partials = 0;
  friend bool operator==(const AdditivePayload&, const AdditivePayload&) = default;
};

}  // namespace veltrane::synth
