// The `noise` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a kind without payload fields: it leaves the payload shape, schema gate and defaults
// unset, and the node kind rows take its tag name from here.
inline constexpr NodeKindDescriptor kNoiseDescriptor{
    .name = "Noise",
    .tag_name = "noise",
    .processing = {.processor = "WhiteNoise", .precision_class = 11},
    .work = {fixed_work("NoiseSteps", 1)},
    .module_template = {.label = "White noise", .place = 22, .kind = NodeKind{NodeKind::Noise{}}},
    .workbench = {.accent = "source", .palette = "noise", .glyph = "noise"},
};

}  // namespace veltrane::synth
