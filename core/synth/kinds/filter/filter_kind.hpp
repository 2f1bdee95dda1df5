// The `filter` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a filter whose mode is the primary field while its work stays fixed at one step. The
// template passes no mode, so it starts as `Lowpass` from the payload's default; changing that
// default changes the template too.
inline constexpr NodeKindDescriptor kFilterDescriptor{
    .name = "Filter",
    .tag_name = "filter",
    .payload = PayloadShape::Fields,
    .processing = {.processor = "Filter", .precision_class = 11, .primary = PrimaryUse::Mode},
    .work = {fixed_work("SvfSteps", 1)},
    .module_template = {.label = "SVF filter", .place = 13, .kind = NodeKind{NodeKind::Filter{}}},
    .workbench = {.accent = "shaper",
                  .palette = "filter",
                  .mode_caption = "filter",
                  .glyph = "filter"},
};

}  // namespace veltrane::synth
