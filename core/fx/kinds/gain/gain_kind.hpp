// The `gain` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace gain_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Level", "linear", 0.0, 4.0, 1.0, 10.0, P::Level, false},
    {"Stereo balance", "linear", -1.0, 1.0, 0.0, 10.0, P::Pan, false},
};

}  // namespace gain_kind

inline constexpr EffectKindDescriptor kGainDescriptor{
    .name = "Gain",
    .document_name = "gain",
    .since = 1,
    .parameters = gain_kind::kParameters,
    .processor = EffectProcessorLayoutKind::None,
    .plan = {.form = EffectPlanForm::None},
    .workbench = {.icon = "volume_high", .accent = {98, 160, 234}},
};

}  // namespace veltrane::fx
