// The `room_reverb` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"
#include "core/fx/plans/unit_plans.hpp"

namespace veltrane::fx {

namespace room_reverb_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Dry/wet", "linear", 0.0, 1.0, 0.25, 15.0, P::Mix, false},
    {"Predelay", "ms", 0.0, 250.0, 16.0, 45.0, P::PredelayMs, false},
    {"Decay time (RT60)", "s", 0.15, 20.0, 2.1, 45.0, P::DecaySeconds, false},
    {"Room size", "ratio", 0.5, 2.0, 1.0, 90.0, P::RoomSize, false},
    {"Diffusion", "linear", 0.0, 1.0, 0.78, 30.0, P::Diffusion, false},
    {"Early/late balance", "linear", 0.0, 1.0, 0.76, 25.0, P::LateMix, false},
    {"High-band decay ratio", "ratio", 0.1, 1.0, 0.48, 45.0, P::HighDecayRatio, false},
    {"Decay crossover", "Hz", 200.0, 172800.0, 3900.0, 45.0, P::DampingHz, false},
    {"Wet low cut", "Hz", 0.0, 3000.0, 80.0, 25.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 200.0, 172800.0, 10500.0, 25.0, P::HighCutHz, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 15.0, P::Width, false},
    {"Modulation rate", "Hz", 0.02, 4.0, 0.62, 25.0, P::LfoRateHz, false},
    {"Modulation depth", "ms", 0.0, 2.0, 0.15, 30.0, P::ModDepthMs, false},
};

}  // namespace room_reverb_kind

// The DelayLines form takes its plan from the function named here, so this kind needs no
// EffectKindOwnPlan specialisation. Line lengths are not in the parameter table: when a range that
// bears on time grows, such as the 250 ms predelay or the room size ratio of 2.0, check
// room_reverb_layout with it. The cut ranges overlap between 200 and 3000 Hz, so the table does
// not keep the low cut under the high cut. The 172800 Hz tops are not tied to the rate either: at
// 48 kHz the highest frequency a signal can hold is 24000 Hz.
inline constexpr EffectKindDescriptor kRoomReverbDescriptor{
    .name = "RoomReverb",
    .document_name = "room_reverb",
    .since = 5,
    .parameters = room_reverb_kind::kParameters,
    .processor = EffectProcessorLayoutKind::Room,
    .plan = {.form = EffectPlanForm::DelayLines, .delay_lines = room_reverb_layout},
    .studio_check = "room descriptor shape",
    .workbench = {.icon = "layers", .accent = {150, 140, 240}},
};

}  // namespace veltrane::fx
