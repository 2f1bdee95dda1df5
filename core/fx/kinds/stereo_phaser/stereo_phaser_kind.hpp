// The `stereo_phaser` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace stereo_phaser_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Modulation rate", "Hz", 0.05, 12.0, 0.45, 24.0, P::LfoRateHz, false},
    {"Sweep depth", "linear", 0.0, 1.0, 0.65, 24.0, P::Depth, false},
    {"Regeneration", "linear", -0.88, 0.88, 0.35, 16.0, P::Feedback, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.5, 16.0, P::Mix, false},
    {"Stages", "count", 0.0, 3.0, 1.0, 0.0, P::PhaserStages, true},
    {"Sweep center", "Hz", 80.0, 6000.0, 870.0, 22.0, P::Frequency, false},
    {"Sine–triangle", "linear", 0.0, 1.0, 0.18, 22.0, P::WaveShape, false},
    {"Cycle in beats", "beats", 0.0, 16.0, 0.0, 0.0, P::CycleBeats, false},
    {"Stage spread", "octaves", 0.0, 3.0, 0.45, 24.0, P::PhaserSpread, false},
    {"Stereo phase", "degrees", 0.0, 180.0, 78.0, 24.0, P::StereoPhase, false},
    {"Stereo offset", "semitones", -12.0, 12.0, 0.0, 24.0, P::PhaserStereoOffset, false},
    {"Feedback damping", "Hz", 180.0, 18000.0, 6400.0, 20.0, P::DampingHz, false},
    {"Bass protection", "Hz", 0.0, 800.0, 0.0, 18.0, P::LowCutHz, false},
    {"Wet trim", "dB", -12.0, 12.0, 0.0, 18.0, P::GainDb, false},
    {"Envelope blend", "linear", -1.0, 1.0, 0.0, 24.0, P::PhaserEnvelope, false},
    {"Envelope release", "ms", 25.0, 900.0, 165.0, 24.0, P::ReleaseMs, false},
};

}  // namespace stereo_phaser_kind

// Stages is a parameter row here, from 0 to 3, whereas the plain phaser keeps its stages in the
// settings and sizes its history from them. This kind uses RateOnly and so has no plan of its own
// that reads a stage count. Regeneration stays within 0.88 in both polarities, so its size is
// always below one. The stereo offset reaches twelve semitones, one octave, either way: measured
// from the default 870 Hz centre, that is 435 Hz or 1740 Hz. Labels and ids can differ, as with
// Bass protection, which travels as LowCutHz.
inline constexpr EffectKindDescriptor kStereoPhaserDescriptor{
    .name = "StereoPhaser",
    .document_name = "stereo_phaser",
    .since = 9,
    .parameters = stereo_phaser_kind::kParameters,
    .processor = EffectProcessorLayoutKind::StereoPhaser,
    .plan = {.form = EffectPlanForm::RateOnly},
    .studio_check = "stereo phaser descriptor shape",
    .workbench = {.icon = "spectrum", .accent = {180, 140, 240}, .dedicated = true},
};

}  // namespace veltrane::fx
