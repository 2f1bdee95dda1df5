// The `filter_bank` node kind's payload, `NodeKind::FilterBank`: no payload
// (the reader ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct FilterBankPayload {
  friend bool operator==(const FilterBankPayload&, const FilterBankPayload&) = default;
};

}  // namespace veltrane::synth
