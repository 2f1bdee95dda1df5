// The `stereo_tremolo` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace stereo_tremolo_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Modulation rate", "Hz", 0.02, 30.0, 3.8, 20.0, P::LfoRateHz, false},
    {"Depth", "linear", 0.0, 1.0, 0.55, 20.0, P::Depth, false},
    {"Waveform shape", "linear", 0.0, 1.0, 0.0, 20.0, P::WaveShape, false},
    {"Waveform symmetry", "ratio", 0.1, 0.9, 0.5, 20.0, P::PulseWidth, false},
    {"Right modulation phase", "°", 0.0, 180.0, 0.0, 20.0, P::StereoPhase, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 15.0, P::Mix, false},
    {"Cycle in beats (0 = Hz)", "beats", 0.0, 8.0, 0.0, 0.0, P::CycleBeats, false},
};

}  // namespace stereo_tremolo_kind

inline constexpr EffectKindDescriptor kStereoTremoloDescriptor{
    .name = "StereoTremolo",
    .document_name = "stereo_tremolo",
    .since = 5,
    .parameters = stereo_tremolo_kind::kParameters,
    .processor = EffectProcessorLayoutKind::StereoMotion,
    .plan = {.form = EffectPlanForm::RateOnly},
    .studio_check = "stereo motion descriptor shape",
    .workbench = {.icon = "line_chart", .accent = {130, 210, 150}},
};

}  // namespace veltrane::fx
