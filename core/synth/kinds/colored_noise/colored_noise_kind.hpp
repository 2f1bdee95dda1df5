// The `colored_noise` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Registers a noise source whose work is counted, in line with its primary field being a count.
// The template sets `sections` to 8 explicitly, because a default-built payload would hold 0.
// Descriptor members not named here keep their defaults.
inline constexpr NodeKindDescriptor kColoredNoiseDescriptor{
    .name = "ColoredNoise",
    .tag_name = "colored_noise",
    .payload = PayloadShape::Fields,
    .schema = {.since = 12},
    .processing = {.processor = "ColoredNoise",
                   .precision_class = 11,
                   .primary = PrimaryUse::Count},
    .work = {counted_work("NoiseSteps", 1, 1)},
    .module_template = {.label = "Colored noise",
                        .place = 23,
                        .kind = NodeKind{NodeKind::ColoredNoise{8}}},
    .workbench = {.accent = "source", .palette = "noise", .glyph = "noise"},
};

}  // namespace veltrane::synth
