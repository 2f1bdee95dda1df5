// The `linked_bus_dynamics` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace linked_bus_dynamics_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Compressor", "boolean", 0.0, 1.0, 0.0, 0.0, P::CompressorEnabled, true},
    {"Threshold", "dBFS", -120.0, 0.0, -20.0, 0.0, P::ThresholdDb, false},
    {"Ratio", "ratio", 1.0, 100.0, 4.0, 0.0, P::Ratio, false},
    {"Attack", "ms", 0.01, 1000.0, 10.0, 0.0, P::AttackMs, false},
    {"Compressor release", "ms", 1.0, 5000.0, 120.0, 0.0, P::ReleaseMs, false},
    {"Knee", "dB", 0.0, 48.0, 6.0, 0.0, P::KneeDb, false},
    {"Makeup", "dB", -24.0, 48.0, 0.0, 0.0, P::MakeupDb, false},
    {"Sample ceiling", "linear", 0.01, 1.0, 0.95, 0.0, P::Ceiling, false},
    {"Peak-guard release", "ms", 1.0, 5000.0, 60.0, 0.0, P::PeakReleaseMs, false},
};

}  // namespace linked_bus_dynamics_kind

// Combines a compressor and a peak guard in nine slots, each with its own release: `ReleaseMs` for
// the compressor and `PeakReleaseMs` for the guard. The compressor switch defaults to 0, so its
// threshold, ratio and makeup defaults describe a stage that starts switched off. The ceiling is a
// linear amplitude, unlike the threshold in dBFS: 0.95 is about -0.45 dBFS.
inline constexpr EffectKindDescriptor kLinkedBusDynamicsDescriptor{
    .name = "LinkedBusDynamics",
    .document_name = "linked_bus_dynamics",
    .since = 2,
    .parameters = linked_bus_dynamics_kind::kParameters,
    .processor = EffectProcessorLayoutKind::LinkedBusDynamics,
    .plan = {.form = EffectPlanForm::RateOnly},
    .workbench = {.icon = "gauge", .accent = {220, 120, 110}},
};

}  // namespace veltrane::fx
