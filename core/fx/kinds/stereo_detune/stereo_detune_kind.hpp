// The `stereo_detune` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"
#include "core/fx/plans/unit_plans.hpp"

namespace veltrane::fx {

namespace stereo_detune_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Dry level", "linear", 0.0, 1.5, 1.0, 12.0, P::DetuneDry, false},
    {"Wet level", "linear", 0.0, 1.5, 1.0, 12.0, P::DetuneWet, false},
    {"Voice A detune", "cent", -50.0, 50.0, -9.0, 16.0, P::VoiceADetune, false},
    {"Voice B detune", "cent", -50.0, 50.0, 12.0, 16.0, P::VoiceBDetune, false},
    {"Voice A delay", "ms", 6.0, 120.0, 17.0, 0.0, P::VoiceADelayMs, false},
    {"Voice A level", "linear", 0.0, 1.0, 0.28, 12.0, P::VoiceALevel, false},
    {"Voice A pan", "linear", -1.0, 1.0, -0.84, 12.0, P::VoiceAPan, false},
    {"Voice B delay", "ms", 6.0, 120.0, 28.0, 0.0, P::VoiceBDelayMs, false},
    {"Voice B level", "linear", 0.0, 1.0, 0.28, 12.0, P::VoiceBLevel, false},
    {"Voice B pan", "linear", -1.0, 1.0, 0.84, 12.0, P::VoiceBPan, false},
    {"Wet low cut", "Hz", 0.0, 900.0, 130.0, 20.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 1200.0, 18000.0, 8800.0, 20.0, P::HighCutHz, false},
    {"Drift depth", "cent", 0.0, 12.0, 1.5, 18.0, P::DetuneDriftCents, false},
    {"Drift rate", "Hz", 0.05, 2.5, 0.31, 18.0, P::LfoRateHz, false},
    {"Transient protection", "linear", 0.0, 1.0, 0.45, 18.0, P::DetuneProtection, false},
    {"Transient recovery", "ms", 12.0, 240.0, 68.0, 18.0, P::DuckReleaseMs, false},
    {"Voice input", "index", 0.0, 1.0, 0.0, 0.0, P::DetuneSource, true},
};

}  // namespace stereo_detune_kind

// The wet low cut ends at 900 Hz and the wet high cut starts at 1200 Hz, so within the table the
// two can never cross; keep that gap when widening either. The voices start as a pair, with equal
// levels and mirrored pans, but differ in pitch and delay. A shift in cents is a ratio of
// 2^(c/1200): 12 cents is about 1.0070 and -9 cents about 0.9948. Parameter ids are shared between
// kinds: DuckReleaseMs is the transient recovery here and the ducking recovery in the stereo
// delay, each with its own range.
inline constexpr EffectKindDescriptor kStereoDetuneDescriptor{
    .name = "StereoDetune",
    .document_name = "stereo_detune",
    .since = 15,
    .parameters = stereo_detune_kind::kParameters,
    .processor = EffectProcessorLayoutKind::StereoDetune,
    .plan = {.form = EffectPlanForm::DelayLines, .delay_lines = stereo_detune_layout},
    .studio_check = "stereo detune descriptor shape",
    .workbench = {.icon = "columns", .accent = {150, 200, 220}},
};

}  // namespace veltrane::fx
