// The `sample_hold` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a kind without payload fields: the payload shape, schema and work entries are left at
// the descriptor's defaults, and the module template can start from an empty `SampleHold{}`.
inline constexpr NodeKindDescriptor kSampleHoldDescriptor{
    .name = "SampleHold",
    .tag_name = "sample_hold",
    .processing = {.processor = "SampleHold", .alternative = "wide", .precision_class = 3},
    .module_template = {.label = "Sample and hold",
                        .place = 25,
                        .kind = NodeKind{NodeKind::SampleHold{}}},
    .workbench = {.accent = "modulator", .palette = "noise"},
};

}  // namespace veltrane::synth
