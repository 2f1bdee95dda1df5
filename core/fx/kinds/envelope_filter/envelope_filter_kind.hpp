// The `envelope_filter` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace envelope_filter_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Base cutoff", "Hz", 45.0, 1800.0, 115.0, 14.0, P::Frequency, false},
    {"Sweep span", "oct", 0.0, 5.0, 3.75, 14.0, P::EnvelopeSpan, false},
    {"Resonance", "Q", 0.5, 7.5, 1.9, 12.0, P::Q, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.84, 10.0, P::Mix, false},
    {"Filter morph", "linear", -1.0, 1.0, -0.3, 12.0, P::EnvelopeMorph, false},
    {"Sweep direction", "index", 0.0, 1.0, 0.0, 0.0, P::EnvelopeDirection, true},
    {"Low-end protection", "Hz", 0.0, 380.0, 145.0, 16.0, P::EnvelopeBodyHz, false},
    {"Wet trim", "dB", -18.0, 9.0, -1.0, 12.0, P::GainDb, false},
    {"Sensitivity", "dBFS", -54.0, 0.0, -24.0, 14.0, P::ThresholdDb, false},
    {"Attack", "ms", 0.5, 100.0, 3.2, 14.0, P::AttackMs, false},
    {"Release", "ms", 18.0, 850.0, 160.0, 14.0, P::ReleaseMs, false},
    {"Envelope shape", "linear", 0.0, 1.0, 0.6, 14.0, P::EnvelopeContour, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 10.0, P::StereoLink, false},
    {"Sidechain low cut", "Hz", 0.0, 1200.0, 45.0, 0.0, P::LowCutHz, false},
    {"Sidechain high cut", "Hz", 0.0, 12000.0, 3600.0, 0.0, P::HighCutHz, false},
    {"Peak/RMS blend", "linear", 0.0, 1.0, 0.26, 14.0, P::RmsBlend, false},
    {"RMS average", "ms", 2.0, 100.0, 16.0, 14.0, P::DetectorMs, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 0.0, P::ListenKey, true},
};

}  // namespace envelope_filter_kind

// Ties the `envelope_filter` kind to its eighteen parameter rows and to the processor that carries
// the kind's own number. The unit reads its values by slot, so moving a row in `kParameters` hands
// every value behind it to the wrong control; the ids in the rows do not protect against that. The
// span is in octaves above or below the base cutoff, so it multiplies: 115 Hz with 3.75 octaves
// upward reaches about 115 × 13.45 = 1547 Hz. The two rows flagged `true`, direction and listen,
// take whole steps, 0 or 1. `RateOnly` is used without a layout function.
inline constexpr EffectKindDescriptor kEnvelopeFilterDescriptor{
    .name = "EnvelopeFilter",
    .document_name = "envelope_filter",
    .since = 17,
    .parameters = envelope_filter_kind::kParameters,
    .processor = EffectProcessorLayoutKind::EnvelopeFilter,
    .plan = {.form = EffectPlanForm::RateOnly},
    .studio_check = "envelope filter descriptor shape",
    .workbench = {.icon = "filter", .accent = {170, 190, 130}},
};

}  // namespace veltrane::fx
