// The `performance` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes the kind as one compile-time constant; unlike `PhysicalNoise` it sets no payload
// shape, and its module template carries the empty payload.
inline constexpr NodeKindDescriptor kPerformanceDescriptor{
    .name = "Performance",
    .tag_name = "performance",
    .processing = {.processor = "Utility", .precision_class = 0, .mode = "utility_performance"},
    .module_template = {.label = "Performance",
                        .place = 0,
                        .kind = NodeKind{NodeKind::Performance{}}},
    .workbench = {.palette = "utility"},
};

}  // namespace veltrane::synth
