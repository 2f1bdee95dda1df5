// The `function_generator` node kind's payload, `NodeKind::FunctionGenerator`:
// its payload fields, in declaration order.
#pragma once

#include <cstdint>

#include "core/synth/kinds/node_kind_tag.hpp"

namespace veltrane::synth {

struct FunctionGeneratorPayload {
  std::uint8_t segments = 0;
  FunctionGeneratorMode mode = FunctionGeneratorMode::OneShot;
  friend bool operator==(const FunctionGeneratorPayload&,
                         const FunctionGeneratorPayload&) = default;
};

}  // namespace veltrane::synth
