// The `phaser` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

// The kind's settings.
struct PhaserKind {
  std::uint32_t stages = 0;
  friend bool operator==(const PhaserKind&, const PhaserKind&) = default;
};

template <>
struct EffectKindSettings<EffectKindId::Phaser> {
  using type = PhaserKind;
  // A new node has six stages; the settings' default has none, which does
  // not compile.
  static constexpr PhaserKind kNew{6};
};

namespace phaser_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"LFO rate", "Hz", 0.01, 16.0, 0.3, 0.0, P::LfoRateHz, false},
    {"Depth", "linear", 0.0, 1.0, 0.8, 0.0, P::Depth, false},
    {"Feedback", "linear", -0.95, 0.95, 0.5, 0.0, P::Feedback, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.6, 0.0, P::Mix, false},
};

}  // namespace phaser_kind

// Each all-pass stage keeps 32 bytes of state.
inline constexpr std::uint64_t kPhaserStageBytes = 32;

template <>
struct EffectKindOwnPlan<EffectKindId::Phaser> {
  // The node's stages, two to twelve.
  static EffectPlanResult plan(const PhaserKind& settings, float, EffectProcessorLayout& layout) {
    if (settings.stages < 2 || settings.stages > 12) {
      return tl::unexpected(StorageLayoutError::InvalidShape);
    }
    layout.phaser_stages = settings.stages;
    return one_history_block(kPhaserStageBytes * settings.stages);
  }
};

inline constexpr EffectKindDescriptor kPhaserDescriptor{
    .name = "Phaser",
    .document_name = "phaser",
    .since = 2,
    .parameters = phaser_kind::kParameters,
    .processor = EffectProcessorLayoutKind::Phaser,
    .plan = {.form = EffectPlanForm::Own},
    .workbench = {.icon = "spectrum", .accent = {200, 150, 230}},
};

}  // namespace veltrane::fx
