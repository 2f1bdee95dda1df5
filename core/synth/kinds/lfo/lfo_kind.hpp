// The `lfo` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a modulator whose primary field, treated as a mode, is the payload's `shape`. The
// template's empty initializer selects `Sine`. No `work` list is given here, and the kind's lists
// row names outputs but no inputs.
inline constexpr NodeKindDescriptor kLfoDescriptor{
    .name = "Lfo",
    .tag_name = "lfo",
    .payload = PayloadShape::Fields,
    .processing = {.processor = "Lfo",
                   .precision_class = 11,
                   .primary = PrimaryUse::Mode,
                   .law = "lfo_law"},
    .module_template = {.label = "LFO", .place = 9, .kind = NodeKind{NodeKind::Lfo{}}},
    .defaults = {.law = "accurate_lfo"},
    .workbench = {.accent = "modulator",
                  .palette = "modulator",
                  .mode_caption = "lfo",
                  .glyph = "lfo"},
};

}  // namespace veltrane::synth
