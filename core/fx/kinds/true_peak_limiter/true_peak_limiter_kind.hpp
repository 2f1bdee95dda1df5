// The `true_peak_limiter` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace true_peak_limiter_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Input trim", "dB", -24.0, 24.0, 0.0, 0.0, P::InputTrimDb, false},
    {"True-peak ceiling", "dBTP", -24.0, 0.0, -1.0, 0.0, P::CeilingDbtp, false},
    {"Limiter release", "ms", 5.0, 500.0, 75.0, 15.0, P::ReleaseMs, false},
    {"Gain hold", "ms", 0.0, 200.0, 0.0, 0.0, P::HoldMs, false},
    {"Program release", "linear", 0.0, 1.0, 0.35, 15.0, P::ProgramRelease, false},
    {"Gain contour", "linear", 0.0, 1.0, 0.65, 15.0, P::GainContour, false},
    {"Transient link", "linear", 0.0, 1.0, 1.0, 15.0, P::StereoLink, false},
    {"Release link", "linear", 0.0, 1.0, 1.0, 15.0, P::ReleaseLink, false},
};

}  // namespace true_peak_limiter_kind

// Settings, rate and layout are all unnamed because none is used: the plan writes nothing to the
// layout and hands back only a size.
template <>
struct EffectKindOwnPlan<EffectKindId::TruePeakLimiter> {
  // A fixed history block at every rate.
  static EffectPlanResult plan(PlainKind<EffectKindId::TruePeakLimiter>, float,
                               EffectProcessorLayout&) {
    // The size is one constant, so no parameter, hold and release times included, can change what
    // is reserved.
    return one_history_block(kLimiterHistoryBytes);
  }
};

// The Own form relies on the specialisation above. The ceiling cannot go over 0 dBTP, which is
// full scale, and starts at -1 dBTP, about 0.891 of it in amplitude. The processor is called plain
// Limiter, unlike the kind.
inline constexpr EffectKindDescriptor kTruePeakLimiterDescriptor{
    .name = "TruePeakLimiter",
    .document_name = "true_peak_limiter",
    .since = 5,
    .parameters = true_peak_limiter_kind::kParameters,
    .processor = EffectProcessorLayoutKind::Limiter,
    .plan = {.form = EffectPlanForm::Own},
    .studio_check = "limiter descriptor shape",
    .workbench = {.icon = "shield", .accent = {226, 96, 96}},
};

}  // namespace veltrane::fx
