// The `unit_delay` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Compile-time description of a kind without stored fields: its work is a fixed 1 NodeEvaluations,
// whatever the node's settings, and members not named here keep the descriptor's defaults.
inline constexpr NodeKindDescriptor kUnitDelayDescriptor{
    .name = "UnitDelay",
    .tag_name = "unit_delay",
    .processing = {.processor = "UnitDelay", .alternative = "wide", .precision_class = 6},
    .work = {fixed_work("NodeEvaluations", 1)},
    .module_template = {.label = "Unit delay",
                        .place = 33,
                        .kind = NodeKind{NodeKind::UnitDelay{}}},
    .workbench = {.palette = "utility", .caption = "One sample of delay", .glyph = "unit_delay"},
};

}  // namespace veltrane::synth
