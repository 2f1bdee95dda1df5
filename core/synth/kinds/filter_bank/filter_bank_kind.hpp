// The `filter_bank` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a bank with no payload fields, so nothing in a node's payload can alter its size; its
// work is a fixed 28 `SvfSteps`, against 1 for the single `filter` kind.
inline constexpr NodeKindDescriptor kFilterBankDescriptor{
    .name = "FilterBank",
    .tag_name = "filter_bank",
    .schema = {.since = 4},
    .processing = {.processor = "FilterBank", .precision_class = 11},
    .work = {fixed_work("SvfSteps", 28)},
    .module_template = {.label = "Filter bank",
                        .place = 16,
                        .kind = NodeKind{NodeKind::FilterBank{}}},
    .workbench = {.accent = "shaper", .palette = "filter", .glyph = "lowpass"},
};

}  // namespace veltrane::synth
