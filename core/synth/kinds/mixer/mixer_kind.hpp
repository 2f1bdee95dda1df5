// The `mixer` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Fills a compile-time row for a kind admitted from schema version 1, with a bare payload and no
// work term, because those members keep their defaults.
inline constexpr NodeKindDescriptor kMixerDescriptor{
    .name = "Mixer",
    .tag_name = "mixer",
    .processing = {.processor = "Utility", .precision_class = 0, .mode = "utility_mixer"},
    .module_template = {.label = "Mixer", .place = 19, .kind = NodeKind{NodeKind::Mixer{}}},
    .workbench = {.palette = "utility", .glyph = "mixer"},
};

}  // namespace veltrane::synth
