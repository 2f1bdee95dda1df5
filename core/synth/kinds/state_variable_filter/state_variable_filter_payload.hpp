// The `state_variable_filter` node kind's payload,
// `NodeKind::StateVariableFilter`: no payload (the reader ignores extra keys).
#pragma once

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct StateVariableFilterPayload {
  friend bool operator==(const StateVariableFilterPayload&,
                         const StateVariableFilterPayload&) = default;
};

}  // namespace veltrane::synth
