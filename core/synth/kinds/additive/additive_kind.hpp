// The `additive` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// The payload's one field is the partial count, so the module template starts with 8 partials. By
// the additive rows of the parameter catalogue that makes 7 + 14 * 8 = 119 parameters.
inline constexpr NodeKindDescriptor kAdditiveDescriptor{
    .name = "Additive",
    .tag_name = "additive",
    .payload = PayloadShape::Fields,
    .schema = {.since = 6},
    .processing = {.processor = "AdditivePartials",
                   .precision_class = 11,
                   .primary = PrimaryUse::CheckedCount},
    .work = {counted_work("AdditiveSteps"), counted_work("EnvelopeSteps")},
    .module_template = {.label = "Additive", .place = 6, .kind = NodeKind{NodeKind::Additive{8}}},
    .workbench = {.accent = "source",
                  .palette = "oscillator",
                  .mode_caption = "partials",
                  .glyph = "partials"},
};

}  // namespace veltrane::synth
