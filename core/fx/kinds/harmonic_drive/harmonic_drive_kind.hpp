// The `harmonic_drive` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace harmonic_drive_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Low crossover", "Hz", 30.0, 18000.0, 180.0, 24.0, P::LowCrossoverHz, false},
    {"High crossover", "Hz", 80.0, 20000.0, 2800.0, 24.0, P::HighCrossoverHz, false},
    {"Parallel mix", "linear", 0.0, 1.0, 1.0, 12.0, P::Mix, false},
    {"Output gain", "dB", -18.0, 18.0, 0.0, 12.0, P::GainDb, false},
    {"Drive compensation", "linear", 0.0, 1.0, 0.55, 18.0, P::DriveCompensation, false},
    {"Drive monitor", "choice", 0.0, 4.0, 0.0, 0.0, P::DriveMonitor, true},
    {"Low drive", "dB", 0.0, 36.0, 3.0, 14.0, P::LowDriveDb, false},
    {"Low drive curve", "choice", 0.0, 2.0, 0.0, 0.0, P::LowDriveCurve, true},
    {"Low drive mix", "linear", 0.0, 1.0, 0.22, 12.0, P::LowDriveMix, false},
    {"Low band level", "dB", -18.0, 18.0, 0.0, 12.0, P::LowDriveLevelDb, false},
    {"Low transient protection", "linear", 0.0, 1.0, 0.3, 16.0, P::LowTransientProtect, false},
    {"Mid drive", "dB", 0.0, 36.0, 8.0, 14.0, P::MidDriveDb, false},
    {"Mid drive curve", "choice", 0.0, 2.0, 1.0, 0.0, P::MidDriveCurve, true},
    {"Mid drive mix", "linear", 0.0, 1.0, 0.45, 12.0, P::MidDriveMix, false},
    {"Mid band level", "dB", -18.0, 18.0, 0.0, 12.0, P::MidDriveLevelDb, false},
    {"Mid transient protection", "linear", 0.0, 1.0, 0.4, 16.0, P::MidTransientProtect, false},
    {"High drive", "dB", 0.0, 36.0, 4.0, 14.0, P::HighDriveDb, false},
    {"High drive curve", "choice", 0.0, 2.0, 2.0, 0.0, P::HighDriveCurve, true},
    {"High drive mix", "linear", 0.0, 1.0, 0.2, 12.0, P::HighDriveMix, false},
    {"High band level", "dB", -18.0, 18.0, 0.0, 12.0, P::HighDriveLevelDb, false},
    {"High transient protection", "linear", 0.0, 1.0, 0.2, 16.0, P::HighTransientProtect, false},
};

}  // namespace harmonic_drive_kind

// Describes a three-band drive with 21 slots: six for the whole unit, then five for each band in
// the order low, mid, high. Within a band the order is drive, curve, mix, level, transient
// protection, so a slot is 6 + 5 × band + offset; the mid band's mix is 6 + 5 × 1 + 2 = 13. Keep
// the three groups alike when adding a control, and expect the later bands to shift. The crossover
// ranges overlap: 5000 Hz for the low one and 2800 Hz for the high one are both within their rows,
// so the table itself does not order them.
inline constexpr EffectKindDescriptor kHarmonicDriveDescriptor{
    .name = "HarmonicDrive",
    .document_name = "harmonic_drive",
    .since = 12,
    .parameters = harmonic_drive_kind::kParameters,
    .processor = EffectProcessorLayoutKind::HarmonicDrive,
    .plan = {.form = EffectPlanForm::RateOnly},
    .studio_check = "harmonic drive descriptor shape",
    .workbench = {.icon = "activity", .accent = {240, 130, 80}, .dedicated = true},
};

}  // namespace veltrane::fx
