// The `physical_noise` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a kind with payload fields as one compile-time constant. The payload's only field,
// `sections`, defaults to 0, so the module template sets 8 explicitly; the processing entry marks
// the primary field as a count.
inline constexpr NodeKindDescriptor kPhysicalNoiseDescriptor{
    .name = "PhysicalNoise",
    .tag_name = "physical_noise",
    .payload = PayloadShape::Fields,
    .schema = {.since = 13},
    .processing = {.processor = "ColoredNoise",
                   .precision_class = 11,
                   .primary = PrimaryUse::Count,
                   .law = "physical"},
    .work = {counted_work("NoiseSteps", 2, 1)},
    .module_template = {.label = "Physical noise",
                        .place = 24,
                        .kind = NodeKind{NodeKind::PhysicalNoise{8}}},
    .workbench = {.accent = "source", .palette = "noise", .glyph = "noise"},
};

}  // namespace veltrane::synth
