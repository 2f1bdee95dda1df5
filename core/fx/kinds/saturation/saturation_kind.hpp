// The `saturation` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace saturation_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Drive", "dB", -12.0, 36.0, 7.0, 12.0, P::DriveDb, false},
    {"Bias", "linear", -0.65, 0.65, 0.0, 15.0, P::Bias, false},
    {"Saturation curve", "linear", 0.0, 1.0, 0.25, 15.0, P::SaturationShape, false},
    {"Wet low cut", "Hz", 0.0, 3000.0, 15.0, 20.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 1000.0, 172800.0, 18000.0, 20.0, P::HighCutHz, false},
    {"Drive compensation", "linear", 0.0, 1.0, 0.45, 12.0, P::DriveCompensation, false},
    {"Output gain", "dB", -30.0, 18.0, 0.0, 12.0, P::GainDb, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 15.0, P::Mix, false},
};

}  // namespace saturation_kind

// RateOnly goes with neither a layout function nor an EffectKindOwnPlan specialisation, so nothing
// in this kind reserves history of its own. Bias runs evenly to 0.65 on both sides of zero and
// starts at zero, so a new node favours neither polarity. The wet cut ranges overlap from 1000 to
// 3000 Hz, so their order is not ensured by the table.
inline constexpr EffectKindDescriptor kSaturationDescriptor{
    .name = "Saturation",
    .document_name = "saturation",
    .since = 5,
    .parameters = saturation_kind::kParameters,
    .processor = EffectProcessorLayoutKind::Saturation,
    .plan = {.form = EffectPlanForm::RateOnly},
    .studio_check = "saturation descriptor shape",
    .workbench = {.icon = "droplet", .accent = {240, 120, 90}},
};

}  // namespace veltrane::fx
