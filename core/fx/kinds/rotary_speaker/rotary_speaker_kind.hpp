// The `rotary_speaker` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"
#include "core/fx/plans/unit_plans.hpp"

namespace veltrane::fx {

namespace rotary_speaker_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Rotor speed", "mode", 0.0, 2.0, 0.0, 0.0, P::RotaryMode, true},
    {"Drum / horn balance", "linear", -1.0, 1.0, 0.0, 16.0, P::RotorBalance, false},
    {"Doppler", "linear", 0.0, 1.0, 1.0, 25.0, P::RotaryDoppler, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 18.0, P::Mix, false},
    {"Horn slow speed", "Hz", 0.1, 2.5, 0.88, 0.0, P::HornSlowHz, false},
    {"Horn fast speed", "Hz", 2.5, 12.0, 6.65, 0.0, P::HornFastHz, false},
    {"Horn acceleration", "ms", 30.0, 6000.0, 270.0, 0.0, P::HornAccelerationMs, false},
    {"Horn deceleration", "ms", 30.0, 6000.0, 480.0, 0.0, P::HornDecelerationMs, false},
    {"Drum slow speed", "Hz", 0.1, 2.5, 0.68, 0.0, P::DrumSlowHz, false},
    {"Drum fast speed", "Hz", 2.5, 12.0, 5.95, 0.0, P::DrumFastHz, false},
    {"Drum acceleration", "ms", 30.0, 8000.0, 1250.0, 0.0, P::DrumAccelerationMs, false},
    {"Drum deceleration", "ms", 30.0, 8000.0, 1900.0, 0.0, P::DrumDecelerationMs, false},
    {"Cabinet crossover", "Hz", 250.0, 2400.0, 800.0, 18.0, P::LowCrossoverHz, false},
    {"Mic distance", "m", 0.28, 2.4, 0.62, 38.0, P::MicDistanceM, false},
    {"Mic angle", "degrees", 0.0, 180.0, 100.0, 24.0, P::MicAngleDegrees, false},
    {"Directivity", "linear", 0.0, 1.0, 0.82, 20.0, P::RotaryDirectivity, false},
    {"Cabinet high cut", "Hz", 1600.0, 20000.0, 14000.0, 18.0, P::HighCutHz, false},
    {"Wet trim", "dB", -18.0, 12.0, 0.0, 16.0, P::GainDb, false},
};

}  // namespace rotary_speaker_kind

// The slow speeds end at 2.5 Hz, exactly where the fast speeds begin, so values within the table
// can never make a rotor's fast speed lower than its slow one; keep that meeting point when
// changing either range, for horn and drum alike. By default the drum takes far longer to change
// speed than the horn: 1250 ms against 270 ms to speed up, and 1900 ms against 480 ms to slow
// down. Because of the two copies, a change in rotary_speaker_layout counts for both sets of
// lines. Rotor speed, from 0 to 2, is the one row whose last flag is true.
inline constexpr EffectKindDescriptor kRotarySpeakerDescriptor{
    .name = "RotarySpeaker",
    .document_name = "rotary_speaker",
    .since = 8,
    .parameters = rotary_speaker_kind::kParameters,
    .processor = EffectProcessorLayoutKind::RotarySpeaker,
    // Audio lines and rotor direction lines share one plan.
    .plan = {.form = EffectPlanForm::DelayLines, .delay_lines = rotary_speaker_layout, .copies = 2},
    .studio_check = "rotary speaker descriptor shape",
    .workbench = {.icon = "refresh", .accent = {220, 170, 110}, .dedicated = true},
};

}  // namespace veltrane::fx
