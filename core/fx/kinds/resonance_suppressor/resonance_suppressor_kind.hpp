// The `resonance_suppressor` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace resonance_suppressor_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Detection low", "Hz", 90.0, 10000.0, 1400.0, 24.0, P::ResonanceLowHz, false},
    {"Detection high", "Hz", 300.0, 12500.0, 5800.0, 24.0, P::ResonanceHighHz, false},
    {"Maximum cut", "dB", 0.0, 18.0, 10.0, 10.0, P::RangeDb, false},
    {"Peak prominence", "dB", 3.0, 30.0, 9.0, 14.0, P::ResonanceProminenceDb, false},
    {"Detector floor", "dBFS", -75.0, -12.0, -48.0, 14.0, P::ThresholdDb, false},
    {"Notch Q", "Q", 3.0, 26.0, 14.0, 18.0, P::Q, false},
    {"Peak persistence", "ms", 0.0, 100.0, 18.0, 14.0, P::ResonancePersistenceMs, false},
    {"Attack", "ms", 1.0, 120.0, 7.0, 18.0, P::AttackMs, false},
    {"Release", "ms", 8.0, 1200.0, 100.0, 18.0, P::ReleaseMs, false},
    {"Parallel mix", "linear", 0.0, 1.0, 1.0, 12.0, P::Mix, false},
    {"Difference listen", "boolean", 0.0, 1.0, 0.0, 0.0, P::ResonanceDifference, true},
};

}  // namespace resonance_suppressor_kind

// The descriptor below picks the Own plan form and names no layout function, so the plan comes
// from this specialisation, matched by kind id. The settings argument is unnamed because only the
// rate shapes the result.
template <>
struct EffectKindOwnPlan<EffectKindId::ResonanceSuppressor> {
  // The analysis frame for the rate.
  static EffectPlanResult plan(PlainKind<EffectKindId::ResonanceSuppressor>, float rate,
                               EffectProcessorLayout& layout) {
    // Stored first, since the next line reads the plan back out of the layout to size the history.
    layout.resonance = resonance_analysis_plan(rate);
    // Sizing from the stored plan keeps the reserved bytes and the frame that the layout describes
    // in step.
    return one_history_block(resonance_history_bytes(*layout.resonance));
  }
};

// The two detection ranges overlap from 300 to 10000 Hz, so the table alone does not order the
// band's edges; the defaults, 1400 and 5800 Hz, are in order.
inline constexpr EffectKindDescriptor kResonanceSuppressorDescriptor{
    .name = "ResonanceSuppressor",
    .document_name = "resonance_suppressor",
    .since = 13,
    .parameters = resonance_suppressor_kind::kParameters,
    .processor = EffectProcessorLayoutKind::Resonance,
    .plan = {.form = EffectPlanForm::Own},
    .studio_check = "resonance descriptor shape",
    .workbench = {.icon = "tuning_fork", .accent = {200, 120, 200}, .dedicated = true},
};

}  // namespace veltrane::fx
