// The `de_esser` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace de_esser_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Sibilance frequency", "Hz", 650.0, 172800.0, 7000.0, 18.0, P::Frequency, false},
    {"Sibilance Q", "Q", 0.25, 10.0, 1.8, 18.0, P::Q, false},
    {"Threshold", "dBFS", -90.0, 0.0, -25.0, 12.0, P::ThresholdDb, false},
    {"Ratio", "ratio", 1.0, 40.0, 5.0, 12.0, P::Ratio, false},
    {"Maximum reduction", "dB", 0.0, 36.0, 10.0, 12.0, P::RangeDb, false},
    {"Attack", "ms", 0.1, 100.0, 1.5, 12.0, P::AttackMs, false},
    {"Release", "ms", 5.0, 1000.0, 60.0, 15.0, P::ReleaseMs, false},
    {"Knee", "dB", 0.0, 24.0, 6.0, 12.0, P::KneeDb, false},
    {"RMS detector time", "ms", 0.3, 40.0, 3.0, 12.0, P::DetectorMs, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 12.0, P::StereoLink, false},
    {"Split-band blend", "linear", 0.0, 1.0, 1.0, 12.0, P::SplitMix, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 12.0, P::Mix, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 5.0, P::ListenKey, true},
};

}  // namespace de_esser_kind

// `studio_check` is the internal error's text when the processor is built from a number of values
// other than the 13 rows above, so a new row needs a matching change where those values are
// supplied. The document name is the one documents carry and must stay unique among the kinds,
// while `.name` serves reader messages. The sibilance frequency's upper limit of 172800 Hz is a
// ceiling for the highest rate, which rate adaptation lowers, and not a usable value at every
// rate.
inline constexpr EffectKindDescriptor kDeEsserDescriptor{
    .name = "DeEsser",
    .document_name = "de_esser",
    .since = 5,
    .parameters = de_esser_kind::kParameters,
    .processor = EffectProcessorLayoutKind::DeEsser,
    .plan = {.form = EffectPlanForm::RateOnly},
    .studio_check = "de-esser descriptor shape",
    .workbench = {.icon = "mic", .accent = {210, 130, 150}},
};

}  // namespace veltrane::fx
