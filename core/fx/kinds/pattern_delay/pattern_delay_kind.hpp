// The `pattern_delay` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"
#include "core/fx/plans/unit_plans.hpp"

namespace veltrane::fx {

namespace pattern_delay_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Dry/wet", "linear", 0.0, 1.0, 0.3, 18.0, P::Mix, false},
    {"Base time", "ms", 20.0, 1500.0, 360.0, 0.0, P::BaseDelayMs, false},
    {"Timing division", "count", 0.0, 7.0, 0.0, 0.0, P::PatternDivision, true},
    {"Feedback", "linear", 0.0, 0.94, 0.28, 22.0, P::Feedback, false},
    {"Feedback tap", "count", 0.0, 7.0, 2.0, 0.0, P::PatternFeedbackTap, true},
    {"Crossfeed", "linear", 0.0, 1.0, 0.25, 22.0, P::Crossfeed, false},
    {"Feedback low cut", "Hz", 0.0, 1500.0, 90.0, 0.0, P::PatternFeedbackLowHz, false},
    {"Feedback high cut", "Hz", 0.0, 20000.0, 6600.0, 0.0, P::DampingHz, false},
    {"Wet low cut", "Hz", 0.0, 1800.0, 70.0, 0.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, P::HighCutHz, false},
    {"Ducking depth", "dB", 0.0, 24.0, 3.0, 22.0, P::DuckDb, false},
    {"Ducking recovery", "ms", 30.0, 1800.0, 190.0, 24.0, P::DuckReleaseMs, false},
    {"Stereo width", "linear", 0.0, 2.0, 1.0, 0.0, P::Width, false},
    {"Wet trim", "dB", -18.0, 6.0, -1.5, 18.0, P::GainDb, false},
    {"A time factor", "×", 0.125, 4.0, 0.5, 0.0, P::TapATime, false},
    {"A level", "linear", 0.0, 1.0, 0.84, 18.0, P::TapALevel, false},
    {"A pan", "linear", -1.0, 1.0, -0.6, 18.0, P::TapAPan, false},
    {"B time factor", "×", 0.125, 4.0, 0.75, 0.0, P::TapBTime, false},
    {"B level", "linear", 0.0, 1.0, 0.39, 18.0, P::TapBLevel, false},
    {"B pan", "linear", -1.0, 1.0, 0.65, 18.0, P::TapBPan, false},
    {"C time factor", "×", 0.125, 4.0, 1.0, 0.0, P::TapCTime, false},
    {"C level", "linear", 0.0, 1.0, 0.53, 18.0, P::TapCLevel, false},
    {"C pan", "linear", -1.0, 1.0, 0.0, 18.0, P::TapCPan, false},
    {"D time factor", "×", 0.125, 4.0, 1.5, 0.0, P::TapDTime, false},
    {"D level", "linear", 0.0, 1.0, 0.26, 18.0, P::TapDLevel, false},
    {"D pan", "linear", -1.0, 1.0, 0.8, 18.0, P::TapDPan, false},
    {"E time factor", "×", 0.125, 4.0, 2.0, 0.0, P::TapETime, false},
    {"E level", "linear", 0.0, 1.0, 0.0, 18.0, P::TapELevel, false},
    {"E pan", "linear", -1.0, 1.0, -0.7, 18.0, P::TapEPan, false},
    {"F time factor", "×", 0.125, 4.0, 2.5, 0.0, P::TapFTime, false},
    {"F level", "linear", 0.0, 1.0, 0.0, 18.0, P::TapFLevel, false},
    {"F pan", "linear", -1.0, 1.0, 0.65, 18.0, P::TapFPan, false},
    {"G time factor", "×", 0.125, 4.0, 3.0, 0.0, P::TapGTime, false},
    {"G level", "linear", 0.0, 1.0, 0.0, 18.0, P::TapGLevel, false},
    {"G pan", "linear", -1.0, 1.0, -0.45, 18.0, P::TapGPan, false},
    {"H time factor", "×", 0.125, 4.0, 4.0, 0.0, P::TapHTime, false},
    {"H level", "linear", 0.0, 1.0, 0.0, 18.0, P::TapHLevel, false},
    {"H pan", "linear", -1.0, 1.0, 0.35, 18.0, P::TapHPan, false},
};

}  // namespace pattern_delay_kind

// Describes an eight-tap delay with 38 slots: fourteen for the whole unit, then time factor, level
// and pan for each tap from A to H. A tap's slot is 14 + 3 × tap + offset, so the pan of C is 14 +
// 3 × 2 + 2 = 22. Tap times are multiples of the base time: B defaults to 360 × 0.75 = 270 ms. The
// longest the rows allow is 1500 × 4 = 6000 ms, or 288000 frames at 48 kHz, so a wider base or
// factor range bears on `pattern_delay_layout`. Taps E to H start at level 0.
inline constexpr EffectKindDescriptor kPatternDelayDescriptor{
    .name = "PatternDelay",
    .document_name = "pattern_delay",
    .since = 11,
    .parameters = pattern_delay_kind::kParameters,
    .processor = EffectProcessorLayoutKind::PatternDelay,
    .plan = {.form = EffectPlanForm::DelayLines, .delay_lines = pattern_delay_layout},
    .studio_check = "pattern delay descriptor shape",
    .workbench = {.icon = "grid", .accent = {236, 190, 100}, .dedicated = true},
};

}  // namespace veltrane::fx
