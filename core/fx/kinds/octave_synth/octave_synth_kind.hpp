// The `octave_synth` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace octave_synth_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Dry level", "linear", 0.0, 1.5, 1.0, 8.0, P::OctaveDry, false},
    {"One octave down", "linear", 0.0, 1.5, 0.55, 8.0, P::OctaveDownOne, false},
    {"Two octaves down", "linear", 0.0, 1.5, 0.2, 8.0, P::OctaveDownTwo, false},
    {"One octave up", "linear", 0.0, 1.5, 0.0, 8.0, P::OctaveUp, false},
    {"Sub color", "linear", 0.0, 1.0, 0.28, 12.0, P::OctaveSubColor, false},
    {"Upper color", "linear", 0.0, 1.0, 0.38, 12.0, P::OctaveUpperColor, false},
    {"Subsonic cut", "Hz", 0.0, 60.0, 18.0, 18.0, P::OctaveSubCutHz, false},
    {"Voice cutoff", "Hz", 80.0, 8000.0, 2400.0, 18.0, P::OctaveWetCutoffHz, false},
    {"Tracking low", "Hz", 24.0, 210.0, 27.0, 14.0, P::TrackingLowHz, false},
    {"Tracking high", "Hz", 65.0, 440.0, 350.0, 14.0, P::TrackingHighHz, false},
    {"Lock confidence", "linear", 0.6, 0.98, 0.88, 14.0, P::TrackingConfidence, false},
    {"Note floor", "dBFS", -75.0, -12.0, -48.0, 14.0, P::TrackingFloorDb, false},
    {"Attack time", "ms", 1.0, 120.0, 8.0, 12.0, P::AttackMs, false},
    {"Release time", "ms", 10.0, 750.0, 100.0, 12.0, P::ReleaseMs, false},
    {"Pitch glide", "ms", 0.0, 140.0, 14.0, 12.0, P::OctaveGlideMs, false},
};

}  // namespace octave_synth_kind

// Binds fifteen slots to the processor named `Octave`, which has the number of `OctaveSynth`.
// There is no dry/wet row: the dry signal and the three voices have separate levels, each up to
// 1.5, so they can add up. The defaults sum to 1 + 0.55 + 0.2 + 0 = 1.75, and the largest sum is
// 6. The tracking limits have overlapping ranges, 24 to 210 Hz and 65 to 440 Hz, so the rows alone
// do not keep low under high. The default low limit of 27 Hz means a period of about 37 ms.
inline constexpr EffectKindDescriptor kOctaveSynthDescriptor{
    .name = "OctaveSynth",
    .document_name = "octave_synth",
    .since = 14,
    .parameters = octave_synth_kind::kParameters,
    .processor = EffectProcessorLayoutKind::Octave,
    .plan = {.form = EffectPlanForm::RateOnly},
    .studio_check = "octave descriptor shape",
    .workbench = {.icon = "music", .accent = {150, 180, 220}},
};

}  // namespace veltrane::fx
