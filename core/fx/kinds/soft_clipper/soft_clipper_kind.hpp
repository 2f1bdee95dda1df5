// The `soft_clipper` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

enum class SoftClipperMode : std::uint8_t { Cubic, Tanh, Hard, Asymmetric };

// The kind's settings.
struct SoftClipperKind {
  SoftClipperMode mode = SoftClipperMode::Cubic;
  friend bool operator==(const SoftClipperKind&, const SoftClipperKind&) = default;
};

template <>
struct EffectKindSettings<EffectKindId::SoftClipper> {
  using type = SoftClipperKind;
  // A new node rounds with tanh; the settings' default stays cubic.
  static constexpr SoftClipperKind kNew{SoftClipperMode::Tanh};
};

namespace soft_clipper_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Drive", "dB", -24.0, 60.0, 0.0, 0.0, P::DriveDb, false},
    {"Output gain", "linear", 0.0, 4.0, 1.0, 0.0, P::Level, false},
};

}  // namespace soft_clipper_kind

inline constexpr EffectKindDescriptor kSoftClipperDescriptor{
    .name = "SoftClipper",
    .document_name = "soft_clipper",
    .since = 2,
    .parameters = soft_clipper_kind::kParameters,
    .processor = EffectProcessorLayoutKind::SoftClipper,
    .plan = {.form = EffectPlanForm::RateOnly},
    .workbench = {.icon = "activity", .accent = {240, 140, 70}},
};

}  // namespace veltrane::fx
