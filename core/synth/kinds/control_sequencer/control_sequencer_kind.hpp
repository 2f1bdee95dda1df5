// The `control_sequencer` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a sequencer whose step count is its primary field and the basis of its counted work.
// The template asks for 8 steps, inside the accepted 1 to 32. An empty initializer would leave
// `steps` at 0, outside that range.
inline constexpr NodeKindDescriptor kControlSequencerDescriptor{
    .name = "ControlSequencer",
    .tag_name = "control_sequencer",
    .payload = PayloadShape::Fields,
    .schema = {.since = 17},
    .processing = {.processor = "ControlSequencer",
                   .precision_class = 11,
                   .primary = PrimaryUse::Count},
    .work = {counted_work("NodeEvaluations", 4, 32)},
    .module_template = {.label = "Three-row control sequencer",
                        .place = 32,
                        .kind = NodeKind{NodeKind::ControlSequencer{8}}},
    .workbench = {.accent = "modulator", .palette = "sequencer"},
};

}  // namespace veltrane::synth
