// The `chorus` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace chorus_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Voices", "voices", 1.0, 4.0, 3.0, 0.0, P::Voices, true},
    {"LFO rate", "Hz", 0.01, 16.0, 0.8, 0.0, P::LfoRateHz, false},
    {"Depth", "linear", 0.0, 1.0, 0.5, 0.0, P::Depth, false},
    {"Voice phase spread", "linear", 0.0, 1.0, 0.7, 0.0, P::Spread, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.35, 0.0, P::Mix, false},
    {"Base delay", "ms", 1.0, 30.0, 14.0, 0.0, P::BaseDelayMs, false},
    {"Maximum excursion", "ms", 0.0, 12.0, 6.0, 0.0, P::MaxDepthMs, false},
};

}  // namespace chorus_kind

template <>
struct EffectKindOwnPlan<EffectKindId::Chorus> {
  // One stereo history of the chorus's span at the rate.
  static EffectPlanResult plan(PlainKind<EffectKindId::Chorus>, float rate,
                               EffectProcessorLayout& layout) {
    layout.history_frames = chorus_history_frames(rate);
    return one_history_block(layout.history_frames * kStereoHistoryFrameBytes);
  }
};

inline constexpr EffectKindDescriptor kChorusDescriptor{
    .name = "Chorus",
    .document_name = "chorus",
    .since = 2,
    .parameters = chorus_kind::kParameters,
    .processor = EffectProcessorLayoutKind::Chorus,
    .plan = {.form = EffectPlanForm::Own},
    .workbench = {.icon = "waveform", .accent = {120, 200, 190}},
};

}  // namespace veltrane::fx
