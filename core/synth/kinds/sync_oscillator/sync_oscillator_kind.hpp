// The `sync_oscillator` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Uses the waveform as the primary mode and gives its work through `signal_work`, with the figures
// 18 and 34. The law `cubic_sync` appears twice, under processing and under defaults, so renaming
// it means changing both. The template picks `Saw`, whereas a default payload holds `Sine`.
inline constexpr NodeKindDescriptor kSyncOscillatorDescriptor{
    .name = "SyncOscillator",
    .tag_name = "sync_oscillator",
    .payload = PayloadShape::Fields,
    .schema = {.since = 20},
    .processing = {.processor = "SyncOscillator",
                   .precision_class = 11,
                   .primary = PrimaryUse::Mode,
                   .law = "cubic_sync"},
    .work = {signal_work("NodeEvaluations", 18, 34)},
    .module_template = {.label = "Sync oscillator",
                        .place = 2,
                        .kind = NodeKind{NodeKind::SyncOscillator{Waveform::Saw}}},
    .defaults = {.law = "cubic_sync"},
    .workbench = {.accent = "source",
                  .palette = "oscillator",
                  .mode_caption = "waveform",
                  .glyph = "sync_oscillator"},
};

}  // namespace veltrane::synth
