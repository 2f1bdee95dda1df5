// Every kind's binding in one table, indexed by kind; a unit that lands
// adds its header here and replaces nothing else.
#pragma once

#include <array>
#include <utility>

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/bindings/kind_00_input.hpp"
#include "core/fx/runtime/bindings/kind_01_gain.hpp"
#include "core/fx/runtime/bindings/kind_02_mixer.hpp"
#include "core/fx/runtime/bindings/kind_03_equalizer.hpp"
#include "core/fx/runtime/bindings/kind_04_echo.hpp"
#include "core/fx/runtime/bindings/kind_05_reverb.hpp"
#include "core/fx/runtime/bindings/kind_06_stereo_width.hpp"
#include "core/fx/runtime/bindings/kind_07_linked_bus_dynamics.hpp"
#include "core/fx/runtime/bindings/kind_08_compressor.hpp"
#include "core/fx/runtime/bindings/kind_09_soft_clipper.hpp"
#include "core/fx/runtime/bindings/kind_10_chorus.hpp"
#include "core/fx/runtime/bindings/kind_11_phaser.hpp"
#include "core/fx/runtime/bindings/kind_12_stereo_delay.hpp"
#include "core/fx/runtime/bindings/kind_13_room_reverb.hpp"
#include "core/fx/runtime/bindings/kind_14_de_esser.hpp"
#include "core/fx/runtime/bindings/kind_15_transient_shaper.hpp"
#include "core/fx/runtime/bindings/kind_16_stereo_tremolo.hpp"
#include "core/fx/runtime/bindings/kind_17_auto_pan.hpp"
#include "core/fx/runtime/bindings/kind_18_flanger.hpp"
#include "core/fx/runtime/bindings/kind_19_saturation.hpp"
#include "core/fx/runtime/bindings/kind_20_stereo_chorus.hpp"
#include "core/fx/runtime/bindings/kind_21_true_peak_limiter.hpp"
#include "core/fx/runtime/bindings/kind_22_dynamic_equalizer.hpp"
#include "core/fx/runtime/bindings/kind_23_multiband_compressor.hpp"
#include "core/fx/runtime/bindings/kind_24_expander.hpp"
#include "core/fx/runtime/bindings/kind_25_rotary_speaker.hpp"
#include "core/fx/runtime/bindings/kind_26_stereo_phaser.hpp"
#include "core/fx/runtime/bindings/kind_27_acoustic_room.hpp"
#include "core/fx/runtime/bindings/kind_28_pattern_delay.hpp"
#include "core/fx/runtime/bindings/kind_29_harmonic_drive.hpp"
#include "core/fx/runtime/bindings/kind_30_resonance_suppressor.hpp"
#include "core/fx/runtime/bindings/kind_31_octave_synth.hpp"
#include "core/fx/runtime/bindings/kind_32_stereo_detune.hpp"
#include "core/fx/runtime/bindings/kind_33_harmonic_tremolo.hpp"
#include "core/fx/runtime/bindings/kind_34_envelope_filter.hpp"

namespace veltrane::fx {

struct EffectKindOperations {
  EffectUnit (*build)(const EffectRuntimeNode&, float, std::span<const double>) = nullptr;
  // Nothing for a kind without a unit to update.
  void (*update)(EffectUnit&, std::span<const double>) noexcept = nullptr;
  StereoFrame (*frame)(EffectRuntimeNode&, StereoFrame, double) noexcept = nullptr;
  void (*reset)(EffectUnit&) noexcept = nullptr;
  bool (*silent)(const EffectUnit&) noexcept = nullptr;
  bool (*matches_layout)(const EffectUnit&, const EffectProcessorLayout&) noexcept = nullptr;
  storage::StorageSize (*storage)(const EffectProcessorLayout&) noexcept = &no_unit_storage;
};

namespace detail {

template <std::size_t kIndex>
constexpr EffectKindOperations operations_of() {
  using Binding = EffectBinding<static_cast<EffectKindId>(kIndex)>;
  return {&Binding::build,  Binding::kHasUnit ? &Binding::update : nullptr,
          &Binding::frame,  &Binding::reset,
          &Binding::silent, &Binding::matches_layout,
          &Binding::storage};
}

template <std::size_t... kIndex>
constexpr std::array<EffectKindOperations, kEffectKindCount> operations_table(
    std::index_sequence<kIndex...>) {
  return {operations_of<kIndex>()...};
}

}  // namespace detail

inline constexpr std::array<EffectKindOperations, kEffectKindCount> kEffectKindOperations =
    detail::operations_table(std::make_index_sequence<kEffectKindCount>{});

inline const EffectKindOperations& effect_kind_operations(EffectKindId kind) noexcept {
  return kEffectKindOperations[static_cast<std::size_t>(kind)];
}

}  // namespace veltrane::fx
