// The `equalizer` effect kind.
#pragma once

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

// The response shapes one equalizer node can have. The values follow the order of the list, `Peak`
// 0 to `Highpass` 4, so inserting a shape in the middle renumbers those after it.
enum class EqualizerMode : std::uint8_t { Peak, LowShelf, HighShelf, Lowpass, Highpass };

// The kind's settings.
struct EqualizerKind {
  // The shape is a setting and not a parameter slot, so it is absent from `kParameters`; all five
  // shapes share the same three rows.
  EqualizerMode mode = EqualizerMode::Peak;
  // Compares member by member, so a field added later joins in by itself. Frequency, gain and Q
  // are not members: two nodes that differ only in those have equal settings.
  friend bool operator==(const EqualizerKind&, const EqualizerKind&) = default;
};

// Maps the kind's id to its settings type at compile time. The specialization has to be visible
// before anything instantiates the template for this id.
template <>
struct EffectKindSettings<EffectKindId::Equalizer> {
  using type = EqualizerKind;
};

namespace equalizer_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Frequency", "Hz", 20.0, 172800.0, 1000.0, 5.0, P::Frequency, false},
    {"Gain", "dB", -24.0, 24.0, 0.0, 5.0, P::GainDb, false},
    {"Q", "Q", 0.1, 24.0, 0.707, 5.0, P::Q, false},
};

}  // namespace equalizer_kind

// The frequency range is a fixed number and does not follow the sample rate: at 48 kHz half the
// rate is 24000 Hz, while the row goes up to 172800 Hz.
inline constexpr EffectKindDescriptor kEqualizerDescriptor{
    .name = "Equalizer",
    .document_name = "equalizer",
    .since = 1,
    .parameters = equalizer_kind::kParameters,
    .processor = EffectProcessorLayoutKind::Equalizer,
    .plan = {.form = EffectPlanForm::RateOnly},
    .workbench = {.icon = "sliders_horizontal", .accent = {88, 196, 160}},
};

}  // namespace veltrane::fx
