// The `compressor` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace compressor_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Threshold", "dBFS", -120.0, 0.0, -20.0, 0.0, P::ThresholdDb, false},
    {"Ratio", "ratio", 1.0, 100.0, 4.0, 0.0, P::Ratio, false},
    {"Attack", "ms", 0.01, 1000.0, 10.0, 0.0, P::AttackMs, false},
    {"Compressor release", "ms", 1.0, 5000.0, 120.0, 0.0, P::ReleaseMs, false},
    {"Knee", "dB", 0.0, 48.0, 6.0, 0.0, P::KneeDb, false},
    {"Makeup", "dB", -24.0, 48.0, 0.0, 0.0, P::MakeupDb, false},
    {"Parallel dry/wet", "linear", 0.0, 1.0, 1.0, 10.0, P::Mix, false},
    {"Sidechain low cut", "Hz", 0.0, 3000.0, 0.0, 0.0, P::LowCutHz, false},
    {"Sidechain high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, P::HighCutHz, false},
    {"RMS average", "ms", 1.0, 80.0, 12.0, 0.0, P::DetectorMs, false},
    {"Peak/RMS blend", "linear", 0.0, 1.0, 0.0, 0.0, P::RmsBlend, false},
    {"Reduction limit (0 = off)", "dB", 0.0, 72.0, 0.0, 0.0, P::RangeDb, false},
    {"Gain hold", "ms", 0.0, 500.0, 0.0, 0.0, P::HoldMs, false},
    {"Program release", "linear", 0.0, 1.0, 0.0, 0.0, P::ProgramRelease, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 0.0, P::StereoLink, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 0.0, P::ListenKey, true},
};

}  // namespace compressor_kind

// RateOnly means that the processor carries nothing but the sample rate, so no layout function is
// named and no `EffectKindOwnPlan` specialisation is needed. The list's static_assert ties the
// processor's number to kind order: it may not exceed this kind's position, 8, and the kind
// standing at that number must use the same processor. Moving the kind or the enumerator alone can
// therefore stop the build. The parameter span only refers to the static array above, so adding a
// row changes the count without an edit here.
inline constexpr EffectKindDescriptor kCompressorDescriptor{
    .name = "Compressor",
    .document_name = "compressor",
    .since = 3,
    .parameters = compressor_kind::kParameters,
    .processor = EffectProcessorLayoutKind::Compressor,
    .plan = {.form = EffectPlanForm::RateOnly},
    .workbench = {.icon = "gauge", .accent = {232, 110, 96}},
};

}  // namespace veltrane::fx
