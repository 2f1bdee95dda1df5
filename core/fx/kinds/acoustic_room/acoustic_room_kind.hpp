// The `acoustic_room` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"
#include "core/fx/plans/unit_plans.hpp"

namespace veltrane::fx {

namespace acoustic_room_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Dry/wet", "linear", 0.0, 1.0, 0.25, 18.0, P::Mix, false},
    {"Mid decay (RT60)", "s", 0.15, 16.0, 1.5, 38.0, P::DecaySeconds, false},
    {"Predelay", "ms", 0.0, 250.0, 18.0, 0.0, P::PredelayMs, false},
    {"Room size", "linear", 0.5, 2.0, 0.92, 0.0, P::RoomSize, false},
    {"Reflection width", "linear", 0.0, 2.0, 0.72, 22.0, P::EarlyWidth, false},
    {"Early/late balance", "linear", 0.0, 1.0, 0.68, 22.0, P::LateMix, false},
    {"Diffusion", "linear", 0.0, 1.0, 0.75, 24.0, P::Diffusion, false},
    {"Tail width", "linear", 0.0, 2.0, 1.18, 22.0, P::Width, false},
    {"Modulation rate", "Hz", 0.02, 4.0, 0.46, 24.0, P::LfoRateHz, false},
    {"Modulation depth", "ms", 0.0, 2.0, 0.2, 24.0, P::ModDepthMs, false},
    {"Bass decay ratio", "linear", 0.2, 2.0, 0.82, 38.0, P::LowDecayRatio, false},
    {"Bass crossover", "Hz", 60.0, 700.0, 225.0, 32.0, P::LowCrossoverHz, false},
    {"Treble decay ratio", "linear", 0.2, 2.0, 0.55, 38.0, P::HighDecayRatio, false},
    {"Treble crossover", "Hz", 1100.0, 14000.0, 4100.0, 32.0, P::HighCrossoverHz, false},
    {"Wet low cut", "Hz", 0.0, 1800.0, 95.0, 22.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 900.0, 20000.0, 9800.0, 22.0, P::HighCutHz, false},
    {"Ducking depth", "dB", 0.0, 24.0, 4.0, 22.0, P::DuckDb, false},
    {"Ducking recovery", "ms", 30.0, 1800.0, 230.0, 24.0, P::DuckReleaseMs, false},
};

}  // namespace acoustic_room_kind

// The list macro pastes the kind's id into this constant's name and compares `.name` with the same
// id, so both must change together with the entry in `VT_EFFECT_KINDS`. A DelayLines plan must
// name a layout function, and the list's static_assert rejects one without it; only the pointer is
// stored here, and `copies` stays at 1, so the lines are laid out once. The unit reads its 18
// values by slot, so reordering the parameter rows changes which control drives what. A non-empty
// `studio_check` marks this as the kind its studio processor is numbered by.
inline constexpr EffectKindDescriptor kAcousticRoomDescriptor{
    .name = "AcousticRoom",
    .document_name = "acoustic_room",
    .since = 10,
    .parameters = acoustic_room_kind::kParameters,
    .processor = EffectProcessorLayoutKind::AcousticRoom,
    .plan = {.form = EffectPlanForm::DelayLines, .delay_lines = room_reverb_layout},
    .studio_check = "acoustic room descriptor shape",
    .workbench = {.icon = "layers", .accent = {130, 150, 240}, .dedicated = true},
};

}  // namespace veltrane::fx
