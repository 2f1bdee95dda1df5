// The `wavetable` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Compile-time description of a source that reads a stored bank. Its step work is fixed at 1
// WavetableSteps, with the phase work named separately, and the template value-initialises the
// payload, so a new module starts with bank 0.
inline constexpr NodeKindDescriptor kWavetableDescriptor{
    .name = "Wavetable",
    .tag_name = "wavetable",
    .payload = PayloadShape::Fields,
    .schema = {.since = 2},
    .processing = {.processor = "Wavetable",
                   .precision_class = 11,
                   .law = "phase_law",
                   .needs = "asset_no_reconstructed"},
    .work = {fixed_work("WavetableSteps", 1)},
    .phase_work = "wavetable_phase",
    .module_template = {.label = "Wavetable",
                        .place = 8,
                        .source = "wavetable",
                        .kind = NodeKind{NodeKind::Wavetable{}}},
    .workbench = {.accent = "source", .palette = "oscillator", .glyph = "wavetable"},
};

}  // namespace veltrane::synth
