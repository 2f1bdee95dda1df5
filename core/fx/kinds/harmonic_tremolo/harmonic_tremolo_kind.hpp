// The `harmonic_tremolo` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace harmonic_tremolo_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Rate", "Hz", 0.05, 24.0, 3.2, 16.0, P::LfoRateHz, false},
    {"Low depth", "linear", 0.0, 1.0, 0.64, 14.0, P::TremoloLowDepth, false},
    {"High depth", "linear", 0.0, 1.0, 0.76, 14.0, P::TremoloHighDepth, false},
    {"Mix", "linear", 0.0, 1.0, 1.0, 14.0, P::Mix, false},
    {"Timing division", "index", 0.0, 7.0, 0.0, 0.0, P::TremoloDivision, true},
    {"Wave shape", "linear", 0.0, 1.0, 0.18, 18.0, P::WaveShape, false},
    {"Symmetry", "linear", 0.15, 0.85, 0.5, 18.0, P::PulseWidth, false},
    {"Optical response", "ms", 0.0, 45.0, 4.0, 18.0, P::TremoloLampMs, false},
    {"Band phase", "°", 0.0, 360.0, 180.0, 18.0, P::TremoloBandPhase, false},
    {"Stereo phase", "°", -180.0, 180.0, 52.0, 18.0, P::StereoPhase, false},
    {"Crossover", "Hz", 180.0, 3200.0, 630.0, 22.0, P::LowCrossoverHz, false},
    {"Low trim", "dB", -12.0, 6.0, 0.0, 18.0, P::TremoloLowTrimDb, false},
    {"High trim", "dB", -12.0, 6.0, 0.0, 18.0, P::TremoloHighTrimDb, false},
    {"Wet trim", "dB", -12.0, 9.0, 0.0, 18.0, P::GainDb, false},
    {"Pick protection", "linear", 0.0, 1.0, 0.35, 18.0, P::TremoloProtection, false},
    {"Pick floor", "dBFS", -60.0, -8.0, -40.0, 18.0, P::ThresholdDb, false},
    {"Pick recovery", "ms", 12.0, 320.0, 95.0, 18.0, P::ReleaseMs, false},
};

}  // namespace harmonic_tremolo_kind

// Gives the harmonic tremolo a processor of its own number; it does not use `StereoMotion`, which
// `stereo_tremolo` and `auto_pan` share. The two phase rows are in degrees of one modulation
// cycle: at the default 3.2 Hz a cycle lasts 312.5 ms, so a band phase of 180° is 156.25 ms and a
// stereo phase of 52° about 45 ms. Ids such as `StereoPhase` and `LowCrossoverHz` also occur in
// other kinds with other ranges, so a range belongs to the kind's row and cannot be looked up by
// id alone.
inline constexpr EffectKindDescriptor kHarmonicTremoloDescriptor{
    .name = "HarmonicTremolo",
    .document_name = "harmonic_tremolo",
    .since = 16,
    .parameters = harmonic_tremolo_kind::kParameters,
    .processor = EffectProcessorLayoutKind::HarmonicTremolo,
    .plan = {.form = EffectPlanForm::RateOnly},
    .studio_check = "harmonic tremolo descriptor shape",
    .workbench = {.icon = "line_chart", .accent = {160, 210, 150}},
};

}  // namespace veltrane::fx
