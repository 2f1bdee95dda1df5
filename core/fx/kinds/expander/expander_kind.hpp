// The `expander` effect kind.
#pragma once

#include <cstddef>

#include "core/fx/kinds/effect_kind_descriptor.hpp"

namespace veltrane::fx {

// The kind's settings.
struct ExpanderKind {
  // Kept out of the parameter rows because it decides how much history the node needs, which is
  // settled in `plan` before allocation.
  ExpanderLookahead lookahead = ExpanderLookahead::Off;
  // Two expanders whose lookahead differs compare unequal, and those are the nodes whose planned
  // history can differ. Threshold, times and the other slot values play no part.
  friend bool operator==(const ExpanderKind&, const ExpanderKind&) = default;
};

// Makes `ExpanderKind` the settings type of this id, the same type that `plan` below takes.
template <>
struct EffectKindSettings<EffectKindId::Expander> {
  using type = ExpanderKind;
};

namespace expander_kind {

using P = EffectParameterId;

// In slot order: the unit takes its values in this order.
inline constexpr EffectParameterDescriptor kParameters[] = {
    {"Threshold", "dBFS", -96.0, 0.0, -40.0, 12.0, P::ThresholdDb, false},
    {"Expansion ratio", "ratio", 1.0, 20.0, 3.0, 12.0, P::Ratio, false},
    {"Knee", "dB", 0.0, 24.0, 6.0, 12.0, P::KneeDb, false},
    {"Max attenuation", "dB", 0.0, 96.0, 30.0, 12.0, P::RangeDb, false},
    {"Hysteresis", "dB", 0.0, 24.0, 4.0, 12.0, P::HysteresisDb, false},
    {"Attack time", "ms", 0.0, 120.0, 0.8, 12.0, P::AttackMs, false},
    {"Hold", "ms", 0.0, 1000.0, 25.0, 0.0, P::HoldMs, false},
    {"Release time", "ms", 5.0, 2000.0, 90.0, 12.0, P::ReleaseMs, false},
    {"Peak decay", "ms", 0.5, 180.0, 12.0, 12.0, P::PeakReleaseMs, false},
    {"Peak/RMS blend", "linear", 0.0, 1.0, 0.25, 12.0, P::RmsBlend, false},
    {"RMS detector time", "ms", 0.5, 150.0, 10.0, 12.0, P::DetectorMs, false},
    {"Sidechain low cut", "Hz", 0.0, 18000.0, 80.0, 0.0, P::LowCutHz, false},
    {"Sidechain high cut", "Hz", 0.0, 20000.0, 0.0, 0.0, P::HighCutHz, false},
    {"Stereo link", "linear", 0.0, 1.0, 1.0, 12.0, P::StereoLink, false},
    {"Listen to sidechain", "boolean", 0.0, 1.0, 0.0, 0.0, P::ListenKey, true},
    {"Dry/wet", "linear", 0.0, 1.0, 1.0, 12.0, P::Mix, false},
};

}  // namespace expander_kind

// Plans the expander's storage from its settings, where the other kinds here name a ready-made
// form. The sample rate is left unnamed because the frame counts come from a table: a given
// lookahead takes the same memory at every rate, but lasts half as long at 96 kHz as at 48 kHz.
template <>
struct EffectKindOwnPlan<EffectKindId::Expander> {
  // The lookahead the node sets.
  static EffectPlanResult plan(const ExpanderKind& settings, float, EffectProcessorLayout& layout) {
    // Recorded in the layout so that whoever builds the processor from it sees the same lookahead
    // the block below is sized for. The two must come from the same setting.
    layout.lookahead = settings.lookahead;
    // Frames times bytes per frame gives the block's size in bytes. The enumerator's value is the
    // table index with no range check, so a new `ExpanderLookahead` value needs an entry at the
    // matching position in `kExpanderLookaheadFrames`.
    return one_history_block(
        kExpanderLookaheadFrames[static_cast<std::size_t>(settings.lookahead)] *
        kExpanderLookaheadFrameBytes);
  }
};

// The `Own` form goes with the `EffectKindOwnPlan` specialization above; change one and the other
// has to follow. Sixteen rows feed the unit by slot, and the lookahead reaches it through the
// layout instead.
inline constexpr EffectKindDescriptor kExpanderDescriptor{
    .name = "Expander",
    .document_name = "expander",
    .since = 7,
    .parameters = expander_kind::kParameters,
    .processor = EffectProcessorLayoutKind::Expander,
    .plan = {.form = EffectPlanForm::Own},
    .studio_check = "expander descriptor shape",
    .workbench = {.icon = "filter", .accent = {140, 200, 120}, .dedicated = true},
};

}  // namespace veltrane::fx
