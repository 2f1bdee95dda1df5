// The `contour_envelope` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes an envelope that has the same gate input and envelope output lists as the `envelope`
// kind, but its own processor and parameter list. Its payload is empty, so no payload shape or
// primary use is set. One fixed envelope step is declared as its work.
inline constexpr NodeKindDescriptor kContourEnvelopeDescriptor{
    .name = "ContourEnvelope",
    .tag_name = "contour_envelope",
    .schema = {.since = 7},
    .processing = {.processor = "ContourEnvelope", .precision_class = 11},
    .work = {fixed_work("EnvelopeSteps", 1)},
    .module_template = {.label = "DAHDSR contour",
                        .place = 11,
                        .kind = NodeKind{NodeKind::ContourEnvelope{}}},
    .workbench = {.accent = "modulator",
                  .palette = "modulator",
                  .caption = "Delay, attack, hold, decay, sustain and release",
                  .glyph = "contour"},
};

}  // namespace veltrane::synth
