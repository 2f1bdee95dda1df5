// The `stereo_chorus` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"
#include "core/fx/plans/unit_plans.hpp"

namespace veltrane::fx {

namespace stereo_chorus_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Voices", "voices", 1.0, 4.0, 3.0, 0.0, P::Voices, true},
    {"Modulation rate", "Hz", 0.02, 12.0, 0.65, 0.0, P::LfoRateHz, false},
    {"Modulation excursion", "ms", 0.0, 12.0, 3.2, 0.0, P::ModDepthMs, false},
    {"Base delay", "ms", 2.0, 48.0, 9.0, 0.0, P::BaseDelayMs, false},
    {"Tap spread", "ms", 0.0, 18.0, 7.0, 0.0, P::TapSpreadMs, false},
    {"Voice phase spread", "linear", 0.0, 1.0, 0.9, 0.0, P::Spread, false},
    {"Right modulation phase", "°", 0.0, 180.0, 110.0, 0.0, P::StereoPhase, false},
    {"Sine/triangle blend", "linear", 0.0, 1.0, 0.0, 0.0, P::WaveShape, false},
    {"Modulation drift", "linear", 0.0, 1.0, 0.18, 0.0, P::Drift, false},
    {"Wet low cut", "Hz", 0.0, 2400.0, 120.0, 0.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 0.0, 20000.0, 9600.0, 0.0, P::HighCutHz, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 0.0, P::Width, false},
    {"Wet gain", "dB", -18.0, 12.0, 0.0, 0.0, P::GainDb, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.36, 0.0, P::Mix, false},
    {"Cycle in beats (0 = Hz)", "beats", 0.0, 16.0, 0.0, 0.0, P::CycleBeats, false},
};

}  // namespace stereo_chorus_kind

// The line plan comes from stereo_chorus_layout, not from the table, so look at that function
// before raising a delay maximum such as the 48 ms base delay, the 18 ms tap spread or the 12 ms
// excursion. Cycle in beats starts at 0, which by its label leaves the modulation rate in charge:
// 0.65 Hz, or one cycle in about 1.54 s. As a musical measure, a cycle of 4 beats at 120 beats per
// minute lasts 2 s, which is 0.5 Hz. Voices is the only row whose last flag is true.
inline constexpr EffectKindDescriptor kStereoChorusDescriptor{
    .name = "StereoChorus",
    .document_name = "stereo_chorus",
    .since = 5,
    .parameters = stereo_chorus_kind::kParameters,
    .processor = EffectProcessorLayoutKind::StereoChorus,
    .plan = {.form = EffectPlanForm::DelayLines, .delay_lines = stereo_chorus_layout},
    .studio_check = "stereo chorus descriptor shape",
    .workbench = {.icon = "waveform", .accent = {100, 210, 200}},
};

}  // namespace veltrane::fx
