// The `auto_pan` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace auto_pan_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Modulation rate", "Hz", 0.02, 30.0, 0.8, 20.0, P::LfoRateHz, false},
    {"Depth", "linear", 0.0, 1.0, 0.55, 20.0, P::Depth, false},
    {"Waveform shape", "linear", 0.0, 1.0, 0.0, 20.0, P::WaveShape, false},
    {"Waveform symmetry", "ratio", 0.1, 0.9, 0.5, 20.0, P::PulseWidth, false},
    {"Stereo balance", "linear", -1.0, 1.0, 0.0, 10.0, P::Pan, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 15.0, P::Mix, false},
    {"Cycle in beats (0 = Hz)", "beats", 0.0, 8.0, 0.0, 0.0, P::CycleBeats, false},
};

}  // namespace auto_pan_kind

template <>
struct EffectKindOwnPlan<EffectKindId::AutoPan> {
  // The stereo motion processor in its auto-pan mode, with the rate alone.
  static EffectPlanResult plan(PlainKind<EffectKindId::AutoPan>, float,
                               EffectProcessorLayout& layout) {
    layout.auto_pan = true;
    return storage::StorageSize{};
  }
};

inline constexpr EffectKindDescriptor kAutoPanDescriptor{
    .name = "AutoPan",
    .document_name = "auto_pan",
    .since = 5,
    .parameters = auto_pan_kind::kParameters,
    .processor = EffectProcessorLayoutKind::StereoMotion,
    .plan = {.form = EffectPlanForm::Own},
    .workbench = {.icon = "arrow_right", .accent = {110, 200, 210}},
};

}  // namespace veltrane::fx
