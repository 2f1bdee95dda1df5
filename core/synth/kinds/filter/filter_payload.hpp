// The `filter` node kind's payload, `NodeKind::Filter`: its payload fields, in
// declaration order.
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct FilterPayload {
  FilterMode mode = FilterMode::Lowpass;
  friend bool operator==(const FilterPayload&, const FilterPayload&) = default;
};

}  // namespace veltrane::synth
