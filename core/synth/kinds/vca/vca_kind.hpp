// The `vca` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Compile-time description that names Utility as the processor and utility_vca as its mode;
// members not named keep the descriptor's defaults.
inline constexpr NodeKindDescriptor kVcaDescriptor{
    .name = "Vca",
    .tag_name = "vca",
    .processing = {.processor = "Utility", .precision_class = 1, .mode = "utility_vca"},
    .module_template = {.label = "VCA", .place = 20, .kind = NodeKind{NodeKind::Vca{}}},
    .workbench = {.palette = "utility"},
};

}  // namespace veltrane::synth
