// The `spectral_morph` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a kind with both a checked count, its partials, and a separate mode, named by the
// payload field `interpolation`. Its three work entries are all counted ones. The template's
// initializer is positional and follows the payload's declaration order: 0 partials, bank 0, then
// polar interpolation, so reordering those fields means updating it here too.
inline constexpr NodeKindDescriptor kSpectralMorphDescriptor{
    .name = "SpectralMorph",
    .tag_name = "spectral_morph",
    .payload = PayloadShape::Fields,
    .schema = {.since = 8},
    .processing = {.processor = "SpectralMorph",
                   .precision_class = 11,
                   .primary = PrimaryUse::CheckedCount,
                   .mode = "interpolation",
                   .needs = "asset"},
    .work = {counted_work("AdditiveSteps"), counted_work("EnvelopeSteps"),
             counted_work("MorphSteps")},
    .module_template = {.label = "Spectral morph",
                        .place = 7,
                        .source = "spectrum",
                        .kind =
                            NodeKind{NodeKind::SpectralMorph{0, 0, SpectralInterpolation::Polar}}},
    .workbench = {.accent = "source",
                  .palette = "oscillator",
                  .mode_caption = "partials",
                  .glyph = "partials"},
};

}  // namespace veltrane::synth
