// The `echo` effect kind.
#pragma once

#include <cstdint>

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

// The kind's settings.
struct EchoKind {
  // The delay-line capacity; a NaN capacity equals nothing.
  float maximum_delay_ms = 0;
  friend bool operator==(const EchoKind&, const EchoKind&) = default;
};

template <>
struct EffectKindSettings<EffectKindId::Echo> {
  using type = EchoKind;
  // A new node has room for 1.5 s of delay; the settings' default has
  // none.
  static constexpr EchoKind kNew{1500.0f};
};

namespace echo_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Delay", "ms", 0.0, 5000.0, 350.0, 0.0, P::DelayMs, false},
    {"Feedback", "linear", 0.0, 0.98, 0.35, 15.0, P::Feedback, false},
    {"Dry/wet", "linear", 0.0, 1.0, 0.25, 15.0, P::Mix, false},
    {"Feedback lowpass", "Hz", 200.0, 172800.0, 4500.0, 5.0, P::DampingHz, false},
    {"Delay time constant", "ms", 0.0, 5000.0, 80.0, 0.0, P::SlewMs, false},
    {"Ping pong", "boolean", 0.0, 1.0, 0.0, 0.0, P::PingPong, true},
    {"L/R offset", "ms", -100.0, 100.0, 0.0, 0.0, P::StereoOffsetMs, false},
    {"Wet low cut", "Hz", 0.0, 2400.0, 0.0, 0.0, P::LowCutHz, false},
    {"Wet high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, P::HighCutHz, false},
    {"Wet stereo width", "linear", 0.0, 2.0, 1.0, 0.0, P::Width, false},
};

}  // namespace echo_kind

template <>
struct EffectKindOwnPlan<EffectKindId::Echo> {
  // One stereo history long enough for the node's capacity.
  static EffectPlanResult plan(const EchoKind& settings, float rate,
                               EffectProcessorLayout& layout) {
    layout.history_frames = echo_history_frames(settings.maximum_delay_ms, rate);
    if (layout.history_frames > UINT64_MAX / kStereoHistoryFrameBytes) {
      return tl::unexpected(StorageLayoutError::CapacityOverflow);
    }
    return one_history_block(layout.history_frames * kStereoHistoryFrameBytes);
  }
};

inline constexpr EffectKindDescriptor kEchoDescriptor{
    .name = "Echo",
    .document_name = "echo",
    .since = 1,
    .parameters = echo_kind::kParameters,
    .processor = EffectProcessorLayoutKind::Echo,
    .plan = {.form = EffectPlanForm::Own},
    .workbench = {.icon = "repeat", .accent = {230, 170, 80}},
};

}  // namespace veltrane::fx
