// The `dynamic_equalizer` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace dynamic_equalizer_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Frequency", "Hz", 20.0, 20000.0, 2800.0, 12.0, P::Frequency, false},
    {"Q", "Q", 0.35, 24.0, 2.0, 12.0, P::Q, false},
    {"Static gain", "dB", -18.0, 18.0, 0.0, 12.0, P::GainDb, false},
    {"Dynamic range", "dB", -18.0, 18.0, -6.0, 12.0, P::RangeDb, false},
    {"Threshold", "dBFS", -84.0, 0.0, -24.0, 12.0, P::ThresholdDb, false},
    {"Ratio", "ratio", 1.0, 20.0, 2.5, 12.0, P::Ratio, false},
    {"Knee", "dB", 0.0, 24.0, 6.0, 12.0, P::KneeDb, false},
    {"Attack time", "ms", 0.1, 200.0, 8.0, 12.0, P::AttackMs, false},
    {"Release time", "ms", 5.0, 2000.0, 110.0, 12.0, P::ReleaseMs, false},
    {"Peak/RMS blend", "linear", 0.0, 1.0, 1.0, 12.0, P::RmsBlend, false},
    {"RMS detector time", "ms", 0.5, 100.0, 12.0, 12.0, P::DetectorMs, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 12.0, P::StereoLink, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 5.0, P::ListenKey, true},
};

}  // namespace dynamic_equalizer_kind

// The processor's enumerator is spelled differently from the kind, which is harmless because the
// consistency check compares its number with kind positions and never its spelling. Limits belong
// to the rows and not to the shared parameter keys: `RangeDb` runs from -18 to 18 dB here, so its
// sign matters, while the de-esser's row for the same key starts at 0. Code that handles a key
// must therefore take its limits from the kind's own descriptor. `dedicated` keeps its default of
// false.
inline constexpr EffectKindDescriptor kDynamicEqualizerDescriptor{
    .name = "DynamicEqualizer",
    .document_name = "dynamic_equalizer",
    .since = 5,
    .parameters = dynamic_equalizer_kind::kParameters,
    .processor = EffectProcessorLayoutKind::DynamicEq,
    .plan = {.form = EffectPlanForm::RateOnly},
    .studio_check = "dynamic EQ descriptor shape",
    .workbench = {.icon = "bar_chart", .accent = {96, 200, 170}},
};

}  // namespace veltrane::fx
