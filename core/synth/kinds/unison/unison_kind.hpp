// The `unison` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes the unison source as one compile-time constant whose work is counted in UnisonSteps
// rather than fixed. The template names 4 saw oscillators because the payload's own default count
// of 0 lies below the accepted range of 1 to 16.
inline constexpr NodeKindDescriptor kUnisonDescriptor{
    .name = "Unison",
    .tag_name = "unison",
    .payload = PayloadShape::Fields,
    .schema = {.since = 10},
    .processing = {.processor = "Unison",
                   .precision_class = 11,
                   .primary = PrimaryUse::CheckedCount,
                   .mode = "unison_waveform"},
    .work = {counted_work("UnisonSteps")},
    .module_template = {.label = "Unison stack",
                        .place = 4,
                        .kind = NodeKind{NodeKind::Unison{Waveform::Saw, 4}}},
    .workbench = {.accent = "source",
                  .palette = "oscillator",
                  .mode_caption = "base_shape",
                  .glyph = "unison"},
};

}  // namespace veltrane::synth
