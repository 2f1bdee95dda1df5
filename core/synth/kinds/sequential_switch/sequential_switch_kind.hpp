// The `sequential_switch` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Marks the channel count as the primary field and declares counted work to go with it. The
// template starts at 3 channels, inside the 1..=16 range in the lists file; a default payload
// would hold 0, outside it.
inline constexpr NodeKindDescriptor kSequentialSwitchDescriptor{
    .name = "SequentialSwitch",
    .tag_name = "sequential_switch",
    .payload = PayloadShape::Fields,
    .schema = {.since = 16},
    .processing = {.processor = "SequentialSwitch",
                   .alternative = "wide",
                   .precision_class = 5,
                   .primary = PrimaryUse::Count},
    .work = {counted_work("NodeEvaluations")},
    .module_template = {.label = "Sequential switch",
                        .place = 31,
                        .kind = NodeKind{NodeKind::SequentialSwitch{3}}},
    .workbench = {.palette = "noise"},
};

}  // namespace veltrane::synth
