// The `step_sequencer` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a kind with an empty payload, so the template needs no arguments and no primary use is
// named. Schema and work entries keep the descriptor's defaults.
inline constexpr NodeKindDescriptor kStepSequencerDescriptor{
    .name = "StepSequencer",
    .tag_name = "step_sequencer",
    .processing = {.processor = "StepSequencer", .precision_class = 11},
    .module_template = {.label = "Step sequencer",
                        .place = 29,
                        .kind = NodeKind{NodeKind::StepSequencer{}}},
    .workbench = {.accent = "modulator", .palette = "sequencer"},
};

}  // namespace veltrane::synth
