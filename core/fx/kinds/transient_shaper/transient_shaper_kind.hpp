// The `transient_shaper` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace transient_shaper_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Attack gain", "dB", -18.0, 18.0, 4.0, 15.0, P::AttackGainDb, false},
    {"Sustain gain", "dB", -18.0, 18.0, 0.0, 15.0, P::SustainGainDb, false},
    {"Fast detector time", "ms", 0.15, 15.0, 1.8, 15.0, P::AttackMs, false},
    {"Slow detector time", "ms", 20.0, 350.0, 45.0, 15.0, P::ReleaseMs, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 15.0, P::StereoLink, false},
    {"Detector low cut", "Hz", 0.0, 3000.0, 0.0, 15.0, P::LowCutHz, false},
    {"Output gain", "dB", -24.0, 12.0, 0.0, 15.0, P::GainDb, false},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 15.0, P::Mix, false},
};

}  // namespace transient_shaper_kind

// The fast detector ends at 15 ms and the slow one starts at 20 ms, so within the table the slow
// time is always the longer; keep that gap if either range changes. These times travel under the
// ids AttackMs and ReleaseMs, while the attack and sustain gains have ids of their own. By default
// the attack gets 4 dB and the sustain none.
inline constexpr EffectKindDescriptor kTransientShaperDescriptor{
    .name = "TransientShaper",
    .document_name = "transient_shaper",
    .since = 5,
    .parameters = transient_shaper_kind::kParameters,
    .processor = EffectProcessorLayoutKind::TransientShaper,
    .plan = {.form = EffectPlanForm::RateOnly},
    .studio_check = "transient shaper descriptor shape",
    .workbench = {.icon = "trending_up", .accent = {230, 200, 90}},
};

}  // namespace veltrane::fx
