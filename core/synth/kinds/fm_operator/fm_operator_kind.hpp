// The `fm_operator` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes an operator that names two processing routes, "FmOperator" and the alternative
// "native_fm", alongside a binary64 schema flag and a wide numerics default. Its cost is given
// through `phase_work` instead of a `work` list. The payload is empty, so the template takes no
// arguments.
inline constexpr NodeKindDescriptor kFmOperatorDescriptor{
    .name = "FmOperator",
    .tag_name = "fm_operator",
    .schema = {.since = 2, .binary64_fm = true},
    .processing = {.processor = "FmOperator",
                   .alternative = "native_fm",
                   .precision_class = 8,
                   .law = "phase_law",
                   .needs = "no_moment"},
    .phase_work = "fm_phase",
    .module_template = {.label = "FM operator",
                        .place = 5,
                        .kind = NodeKind{NodeKind::FmOperator{}}},
    .defaults = {.wide_numerics = "fm"},
    .workbench = {.accent = "source", .palette = "sample", .glyph = "fm_operator"},
};

}  // namespace veltrane::synth
