// The `wavefolder` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Compile-time description of a kind whose payload shape is stated as Empty, where unit_delay and
// vca leave the shape at its default. Its work is a fixed 16 NodeEvaluations, against 1 for the
// unit delay.
inline constexpr NodeKindDescriptor kWavefolderDescriptor{
    .name = "Wavefolder",
    .tag_name = "wavefolder",
    .payload = PayloadShape::Empty,
    .schema = {.since = 25},
    .processing = {.processor = "Wavefolder", .precision_class = 11},
    .work = {fixed_work("NodeEvaluations", 16)},
    .module_template = {.label = "Wavefolder",
                        .place = 18,
                        .kind = NodeKind{NodeKind::Wavefolder{}}},
    .workbench = {.accent = "shaper",
                  .palette = "oscillator",
                  .caption = "Static wavefolder transfer",
                  .glyph = "wavefolder"},
};

}  // namespace veltrane::synth
