// The `math` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes an arithmetic node on the "Utility" processor it shares with `constant`, whose
// `operation` is its primary field, used as a law rather than a mode; the template's empty
// initializer gives `Add`.
inline constexpr NodeKindDescriptor kMathDescriptor{
    .name = "Math",
    .tag_name = "math",
    .payload = PayloadShape::Fields,
    .processing = {.processor = "Utility",
                   .precision_class = 0,
                   .primary = PrimaryUse::Law,
                   .mode = "utility_math"},
    .module_template = {.label = "Math", .place = 21, .kind = NodeKind{NodeKind::Math{}}},
    .workbench = {.palette = "utility"},
};

}  // namespace veltrane::synth
