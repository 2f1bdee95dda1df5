// The `mixer` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace mixer_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Level", "linear", 0.0, 4.0, 1.0, 10.0, P::Level, false},
};

}  // namespace mixer_kind

inline constexpr EffectKindDescriptor kMixerDescriptor{
    .name = "Mixer",
    .document_name = "mixer",
    .since = 1,
    .parameters = mixer_kind::kParameters,
    .processor = EffectProcessorLayoutKind::None,
    .plan = {.form = EffectPlanForm::None},
    .workbench = {.icon = "sliders_vertical", .accent = {92, 178, 208}},
};

}  // namespace veltrane::fx
