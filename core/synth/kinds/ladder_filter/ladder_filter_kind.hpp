// The `ladder_filter` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a filter that names "precise_ladder" as an alternative to its main processor,
// alongside a binary64 schema flag and a wide numerics default of "filter". The mode is the
// primary field, yet the work stays fixed at one ladder step. The empty template initializer
// yields `Lowpass` through the payload's default.
inline constexpr NodeKindDescriptor kLadderFilterDescriptor{
    .name = "LadderFilter",
    .tag_name = "ladder_filter",
    .payload = PayloadShape::Fields,
    .schema = {.since = 3, .binary64_filter = true},
    .processing = {.processor = "LadderFilter",
                   .alternative = "precise_ladder",
                   .precision_class = 9,
                   .primary = PrimaryUse::Mode},
    .work = {fixed_work("LadderSteps", 1)},
    .module_template = {.label = "Ladder filter",
                        .place = 15,
                        .kind = NodeKind{NodeKind::LadderFilter{}}},
    .defaults = {.wide_numerics = "filter"},
    .workbench = {.accent = "shaper",
                  .palette = "filter",
                  .mode_caption = "ladder",
                  .glyph = "ladder"},
};

}  // namespace veltrane::synth
