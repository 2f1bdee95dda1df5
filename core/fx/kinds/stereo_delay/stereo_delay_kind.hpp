// The `stereo_delay` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"
#include "core/fx/plans/unit_plans.hpp"

namespace veltrane::fx {

namespace stereo_delay_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Left delay", "ms", 1.0, 2000.0, 340.0, 0.0, P::LeftDelayMs, false},
    {"Right delay", "ms", 1.0, 2000.0, 435.0, 0.0, P::RightDelayMs, false},
    {"Feedback", "linear", 0.0, 0.97, 0.38, 15.0, P::Feedback, false},
    {"Feedback crossfeed", "linear", 0.0, 1.0, 0.35, 15.0, P::Crossfeed, false},
    {"Feedback low cut", "Hz", 0.0, 3000.0, 95.0, 15.0, P::LowCutHz, false},
    {"Feedback high cut", "Hz", 200.0, 172800.0, 6500.0, 15.0, P::HighCutHz, false},
    {"Modulation rate", "Hz", 0.02, 8.0, 0.4, 25.0, P::LfoRateHz, false},
    {"Modulation depth", "ms", 0.0, 6.0, 0.22, 25.0, P::ModDepthMs, false},
    {"Right modulation phase", "°", 0.0, 180.0, 90.0, 25.0, P::StereoPhase, false},
    {"Ducking depth", "dB", 0.0, 30.0, 0.0, 15.0, P::DuckDb, false},
    {"Ducking recovery", "ms", 20.0, 2000.0, 250.0, 15.0, P::DuckReleaseMs, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 15.0, P::Width, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.25, 15.0, P::Mix, false},
    {"Left time in beats (0 = ms)", "beats", 0.0, 4.0, 0.0, 0.0, P::LeftBeats, false},
    {"Right time in beats (0 = ms)", "beats", 0.0, 4.0, 0.0, 0.0, P::RightBeats, false},
};

}  // namespace stereo_delay_kind

// Each side has its own time in beats, and both start at 0, so by their labels the 340 ms and 435
// ms defaults apply. At 120 beats per minute a beat lasts 500 ms and the 4 beat maximum makes 2000
// ms, the same as the top of the ms rows; at 60 it would be 4000 ms, so keep both ways of setting
// the time in mind when changing stereo_delay_layout. Feedback stops at 0.97, below one, so that
// repeats can die away: at the default 0.38, two passes leave about 0.14, filters aside.
inline constexpr EffectKindDescriptor kStereoDelayDescriptor{
    .name = "StereoDelay",
    .document_name = "stereo_delay",
    .since = 5,
    .parameters = stereo_delay_kind::kParameters,
    .processor = EffectProcessorLayoutKind::StereoDelay,
    .plan = {.form = EffectPlanForm::DelayLines, .delay_lines = stereo_delay_layout},
    .studio_check = "stereo delay descriptor shape",
    .workbench = {.icon = "repeat_once", .accent = {236, 180, 90}},
};

}  // namespace veltrane::fx
