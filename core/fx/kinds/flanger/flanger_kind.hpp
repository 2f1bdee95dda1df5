// The `flanger` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"
#include "core/fx/plans/unit_plans.hpp"

namespace veltrane::fx {

namespace flanger_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Modulation rate", "Hz", 0.02, 8.0, 0.24, 25.0, P::LfoRateHz, false},
    {"Base delay", "ms", 0.4, 12.0, 3.8, 50.0, P::BaseDelayMs, false},
    {"Modulation depth", "ms", 0.0, 8.0, 2.9, 50.0, P::ModDepthMs, false},
    {"Feedback", "linear", -0.95, 0.95, 0.5, 25.0, P::Feedback, false},
    {"Feedback lowpass", "Hz", 200.0, 172800.0, 7000.0, 25.0, P::DampingHz, false},
    {"Right modulation phase", "°", 0.0, 180.0, 90.0, 25.0, P::StereoPhase, false},
    {"Invert wet signal", "boolean", 0.0, 1.0, 0.0, 15.0, P::InvertWet, true},
    {"Dry/wet", "linear", 0.0, 1.0, 0.5, 15.0, P::Mix, false},
};

}  // namespace flanger_kind

// Joins the flanger's eight slots to its processor and to `flanger_layout`, which plans the delay
// lines. The table lets the base delay reach 12 ms and the depth 8 ms, 20 ms together, or 960
// frames at 48 kHz; before widening either range, check what `flanger_layout` reserves. Feedback
// stops at 0.95 in either sign, which keeps the magnitude of the loop gain below one, so repeats
// die away: ten passes at 0.95 leave about 0.6 of the level.
inline constexpr EffectKindDescriptor kFlangerDescriptor{
    .name = "Flanger",
    .document_name = "flanger",
    .since = 5,
    .parameters = flanger_kind::kParameters,
    .processor = EffectProcessorLayoutKind::Flanger,
    .plan = {.form = EffectPlanForm::DelayLines, .delay_lines = flanger_layout},
    .studio_check = "flanger descriptor shape",
    .workbench = {.icon = "wand", .accent = {190, 160, 240}},
};

}  // namespace veltrane::fx
