// The `multi_wave_oscillator` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes a kind whose payload shape is Empty rather than the default Bare, admitted from schema
// version 24. Its work term costs 57 normally and 121 under binary64 graph signals. The law key
// stands twice: under processing for the descriptor byte, under defaults for newly added nodes.
inline constexpr NodeKindDescriptor kMultiWaveOscillatorDescriptor{
    .name = "MultiWaveOscillator",
    .tag_name = "multi_wave_oscillator",
    .payload = PayloadShape::Empty,
    .schema = {.since = 24},
    .processing = {.processor = "MultiWaveOscillator", .precision_class = 11, .law = "cubic_sync"},
    .work = {signal_work("NodeEvaluations", 57, 121)},
    .module_template = {.label = "Multi-wave oscillator",
                        .place = 3,
                        .kind = NodeKind{NodeKind::MultiWaveOscillator{}}},
    .defaults = {.law = "cubic_sync"},
    .workbench = {.accent = "source",
                  .palette = "oscillator",
                  .caption = "Four waves from one phase clock",
                  .glyph = "multi_wave"},
};

}  // namespace veltrane::synth
