// The `envelope` node kind.
#pragma once

#include "core/synth/kinds/node_kind_descriptor.hpp"

namespace veltrane::synth {

// Describes the ADSR envelope, which carries a law under two separate keys: `processing` names
// "envelope_law", while `defaults` names "accurate_envelope". Its payload is empty, so the
// template needs no arguments. The declared work is one fixed envelope step.
inline constexpr NodeKindDescriptor kEnvelopeDescriptor{
    .name = "Envelope",
    .tag_name = "envelope",
    .processing = {.processor = "AdsrEnvelope", .precision_class = 11, .law = "envelope_law"},
    .work = {fixed_work("EnvelopeSteps", 1)},
    .module_template = {.label = "ADSR envelope",
                        .place = 10,
                        .kind = NodeKind{NodeKind::Envelope{}}},
    .defaults = {.law = "accurate_envelope"},
    .workbench = {.accent = "modulator",
                  .palette = "modulator",
                  .caption = "ADSR envelope",
                  .glyph = "envelope"},
};

}  // namespace veltrane::synth
