// The `multiband_compressor` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace multiband_compressor_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Low crossover", "Hz", 30.0, 18000.0, 180.0, 24.0, P::LowCrossoverHz, false},
    {"High crossover", "Hz", 80.0, 20000.0, 2800.0, 24.0, P::HighCrossoverHz, false},
    {"Parallel mix", "linear", 0.0, 1.0, 1.0, 12.0, P::Mix, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 12.0, P::StereoLink, false},
    {"Solo band", "band", 0.0, 3.0, 0.0, 0.0, P::ListenBand, true},
    {"Low threshold", "dBFS", -80.0, 0.0, -24.0, 12.0, P::LowThresholdDb, false},
    {"Low ratio", "ratio", 1.0, 20.0, 2.5, 12.0, P::LowRatio, false},
    {"Low attack", "ms", 0.1, 250.0, 24.0, 12.0, P::LowAttackMs, false},
    {"Low release", "ms", 5.0, 2500.0, 160.0, 12.0, P::LowReleaseMs, false},
    {"Low knee", "dB", 0.0, 24.0, 6.0, 12.0, P::LowKneeDb, false},
    {"Low reduction cap", "dB", 0.0, 36.0, 12.0, 12.0, P::LowRangeDb, false},
    {"Low makeup", "dB", -18.0, 18.0, 0.0, 12.0, P::LowMakeupDb, false},
    {"Low RMS blend", "linear", 0.0, 1.0, 0.8, 12.0, P::LowRmsBlend, false},
    {"Low RMS time", "ms", 0.5, 100.0, 18.0, 12.0, P::LowDetectorMs, false},
    {"Mid threshold", "dBFS", -80.0, 0.0, -22.0, 12.0, P::MidThresholdDb, false},
    {"Mid ratio", "ratio", 1.0, 20.0, 2.0, 12.0, P::MidRatio, false},
    {"Mid attack", "ms", 0.1, 250.0, 12.0, 12.0, P::MidAttackMs, false},
    {"Mid release", "ms", 5.0, 2500.0, 110.0, 12.0, P::MidReleaseMs, false},
    {"Mid knee", "dB", 0.0, 24.0, 6.0, 12.0, P::MidKneeDb, false},
    {"Mid reduction cap", "dB", 0.0, 36.0, 12.0, 12.0, P::MidRangeDb, false},
    {"Mid makeup", "dB", -18.0, 18.0, 0.0, 12.0, P::MidMakeupDb, false},
    {"Mid RMS blend", "linear", 0.0, 1.0, 0.8, 12.0, P::MidRmsBlend, false},
    {"Mid RMS time", "ms", 0.5, 100.0, 12.0, 12.0, P::MidDetectorMs, false},
    {"High threshold", "dBFS", -80.0, 0.0, -26.0, 12.0, P::HighThresholdDb, false},
    {"High ratio", "ratio", 1.0, 20.0, 2.5, 12.0, P::HighRatio, false},
    {"High attack", "ms", 0.1, 250.0, 4.0, 12.0, P::HighAttackMs, false},
    {"High release", "ms", 5.0, 2500.0, 75.0, 12.0, P::HighReleaseMs, false},
    {"High knee", "dB", 0.0, 24.0, 6.0, 12.0, P::HighKneeDb, false},
    {"High reduction cap", "dB", 0.0, 36.0, 12.0, 12.0, P::HighRangeDb, false},
    {"High makeup", "dB", -18.0, 18.0, 0.0, 12.0, P::HighMakeupDb, false},
    {"High RMS blend", "linear", 0.0, 1.0, 0.65, 12.0, P::HighRmsBlend, false},
    {"High RMS time", "ms", 0.5, 100.0, 6.0, 12.0, P::HighDetectorMs, false},
};

}  // namespace multiband_compressor_kind

// Describes a three-band compressor with 32 slots: five for the whole unit, then nine for each
// band in the order low, mid, high. A band's slot is 5 + 9 × band + offset, so the mid ratio is 5
// + 9 × 1 + 1 = 15 and the last one, the high RMS time, is 5 + 9 × 2 + 8 = 31. A control added to
// one band alone breaks this stride. `Multiband` is another name for the number of
// `MultibandCompressor`, so the processor still matches the kind. The solo row has four values, 0
// to 3, for three bands, and starts at 0.
inline constexpr EffectKindDescriptor kMultibandCompressorDescriptor{
    .name = "MultibandCompressor",
    .document_name = "multiband_compressor",
    .since = 6,
    .parameters = multiband_compressor_kind::kParameters,
    .processor = EffectProcessorLayoutKind::Multiband,
    .plan = {.form = EffectPlanForm::RateOnly},
    .studio_check = "multiband descriptor shape",
    .workbench = {.icon = "rows", .accent = {232, 120, 120}, .dedicated = true},
};

}  // namespace veltrane::fx
