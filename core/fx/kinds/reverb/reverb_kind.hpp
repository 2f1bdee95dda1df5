// The `reverb` effect kind.
#pragma once

#include <utility>

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

namespace reverb_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Feedback decay", "linear", 0.0, 0.999, 0.8, 10.0, P::Decay, false},
    {"Damping", "linear", 0.0, 0.999, 0.4, 10.0, P::Damping, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.3, 10.0, P::Mix, false},
    {"Predelay", "ms", 0.0, 200.0, 20.0, 10.0, P::PredelayMs, false},
    {"Input diffusion", "linear", 0.0, 1.0, 1.0, 0.0, P::Diffusion, false},
    {"Tank diffusion", "linear", 0.0, 1.0, 1.0, 0.0, P::TankDiffusion, false},
    {"Wet low cut", "Hz", 0.0, 2400.0, 0.0, 0.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, P::HighCutHz, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 0.0, P::Width, false},
};

}  // namespace reverb_kind

// Pairs with the Own form in the descriptor below. Unlike a fixed block, this plan can fail, and a
// failure must reach the caller with the layout untouched.
template <>
struct EffectKindOwnPlan<EffectKindId::Reverb> {
  // The plate's lines for the rate.
  static EffectPlanResult plan(PlainKind<EffectKindId::Reverb>, float rate,
                               EffectProcessorLayout& layout) {
    // Held in a local until it is known to be good, so no half-made plate lands in the layout.
    auto plate = plate_reverb_layout(rate);
    // The error passes on unchanged, before anything is written to the layout.
    if (!plate) return tl::unexpected(plate.error());
    // Copied out before the move below, after which the plate's fields must not be relied on.
    const storage::StorageSize histories = plate->storage;
    // The layout takes over the plate, while the size goes back separately as the result.
    layout.plate = std::move(*plate);
    return histories;
  }
};

// Designated initialisers must follow the order in which the descriptor declares its members.
inline constexpr EffectKindDescriptor kReverbDescriptor{
    .name = "Reverb",
    .document_name = "reverb",
    .since = 1,
    .parameters = reverb_kind::kParameters,
    .processor = EffectProcessorLayoutKind::Reverb,
    .plan = {.form = EffectPlanForm::Own},
    .workbench = {.icon = "broadcast", .accent = {156, 132, 236}},
};

}  // namespace veltrane::fx
