// The `sample_hold_bank` node kind's payload, `NodeKind::SampleHoldBank`: its
// payload fields, in declaration order.
#pragma once

#include <cstdint>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct SampleHoldBankPayload {
  std::uint8_t channels = 0;
  friend bool operator==(const SampleHoldBankPayload&, const SampleHoldBankPayload&) = default;
};

}  // namespace veltrane::synth
