// The `constant` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a node without payload fields that shares the "Utility" processor with the math kind,
// so the mode string "utility_constant" is what distinguishes its processing entry from that one.
inline constexpr NodeKindDescriptor kConstantDescriptor{
    .name = "Constant",
    .tag_name = "constant",
    .processing = {.processor = "Utility", .precision_class = 0, .mode = "utility_constant"},
    .module_template = {.label = "Constant", .place = 34, .kind = NodeKind{NodeKind::Constant{}}},
    .workbench = {.palette = "utility", .glyph = "constant"},
};

}  // namespace veltrane::synth
