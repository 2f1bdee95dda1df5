// The `oscillator` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a kind whose payload has a field, so its payload shape has to be `Fields`:
// `payload_shapes_fit` stops the build if a non-empty payload struct is declared otherwise. The
// module template starts from a saw, whereas a default-constructed payload holds a sine.
inline constexpr NodeKindDescriptor kOscillatorDescriptor{
    .name = "Oscillator",
    .tag_name = "oscillator",
    .payload = PayloadShape::Fields,
    .schema = {.binary64_oscillator = true},
    .processing = {.processor = "Oscillator",
                   .precision_class = 7,
                   .primary = PrimaryUse::Mode,
                   .law = "clock_mode"},
    .module_template = {.label = "Oscillator",
                        .place = 1,
                        .kind = NodeKind{NodeKind::Oscillator{Waveform::Saw}}},
    .defaults = {.law = "accurate_oscillator", .wide_numerics = "oscillator"},
    .workbench = {.accent = "source",
                  .palette = "oscillator",
                  .mode_caption = "waveform",
                  .glyph = "oscillator"},
};

}  // namespace veltrane::synth
