// The `output` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a kind that brings no processor of its own: it names `Utility`, which the node kind
// list brings with `Performance`, and gives `utility_output` as its mode.
inline constexpr NodeKindDescriptor kOutputDescriptor{
    .name = "Output",
    .tag_name = "output",
    .processing = {.processor = "Utility", .precision_class = 0, .mode = "utility_output"},
    .module_template = {.label = "Stereo output",
                        .place = 35,
                        .source = "none",
                        .kind = NodeKind{NodeKind::Output{}}},
    .workbench = {.accent = "output", .palette = "output", .glyph = "output"},
};

}  // namespace veltrane::synth
