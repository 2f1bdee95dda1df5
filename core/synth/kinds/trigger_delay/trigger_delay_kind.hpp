// The `trigger_delay` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Treats the payload's primary field as a count and declares its work with `counted_work`, passing
// 5 and 32. The template starts with a count of 2, and the workbench entry sets a palette and
// glyph but leaves the accent at its default.
inline constexpr NodeKindDescriptor kTriggerDelayDescriptor{
    .name = "TriggerDelay",
    .tag_name = "trigger_delay",
    .payload = PayloadShape::Fields,
    .schema = {.since = 18},
    .processing = {.processor = "TriggerDelay",
                   .precision_class = 11,
                   .primary = PrimaryUse::Count},
    .work = {counted_work("NodeEvaluations", 5, 32)},
    .module_template = {.label = "Trigger delay",
                        .place = 26,
                        .kind = NodeKind{NodeKind::TriggerDelay{2}}},
    .workbench = {.palette = "sequencer", .glyph = "trigger_delay"},
};

}  // namespace veltrane::synth
