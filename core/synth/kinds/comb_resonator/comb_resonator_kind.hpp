// The `comb_resonator` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a resonator whose mode, not its frequency, is the primary field and also picks between
// two input lists and two parameter lists. The template braces fill the payload by position: 20
// goes to `minimum_frequency_hz`, then `Feedback` to `mode`, so reordering the payload members
// would break this initializer. Its work entry is fixed at 32.
inline constexpr NodeKindDescriptor kCombResonatorDescriptor{
    .name = "CombResonator",
    .tag_name = "comb_resonator",
    .payload = PayloadShape::Fields,
    .schema = {.since = 27},
    .processing = {.processor = "CombResonator",
                   .precision_class = 11,
                   .primary = PrimaryUse::Mode,
                   .needs = "comb"},
    .work = {fixed_work("NodeEvaluations", 32)},
    .module_template = {.label = "Comb resonator",
                        .place = 17,
                        .kind = NodeKind{NodeKind::CombResonator{20, CombMode::Feedback}}},
    .workbench = {.accent = "shaper",
                  .palette = "filter",
                  .caption = "Configured comb loop response",
                  .glyph = "comb"},
};

}  // namespace veltrane::synth
