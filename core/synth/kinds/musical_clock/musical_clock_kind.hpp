// The `musical_clock` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a bare kind admitted from schema version 22. Its work is 8 whatever the signal width,
// since fixed_work stores one amount as both narrow and wide; without a glyph key it draws the
// default icon.
inline constexpr NodeKindDescriptor kMusicalClockDescriptor{
    .name = "MusicalClock",
    .tag_name = "musical_clock",
    .schema = {.since = 22},
    .processing = {.processor = "MusicalClock", .precision_class = 11, .law = "quadrature"},
    .work = {fixed_work("NodeEvaluations", 8)},
    .module_template = {.label = "Musical clock",
                        .place = 30,
                        .kind = NodeKind{NodeKind::MusicalClock{}}},
    .workbench = {.palette = "sequencer"},
};

}  // namespace veltrane::synth
