// Every kind's binding in one table, indexed by kind; a unit that lands
// adds its header here and replaces nothing else.
#pragma once

#include <array>
#include <utility>

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/bindings/kind_00_input.hpp"
#include "core/fx/runtime/bindings/kind_01_gain.hpp"
#include "core/fx/runtime/bindings/kind_02_mixer.hpp"
#include "core/fx/runtime/bindings/kind_06_stereo_width.hpp"

namespace veltrane::fx {

struct EffectKindOperations {
  bool available = false;
  EffectUnit (*build)(const EffectRuntimeNode&, float, std::span<const double>) = nullptr;
  void (*update)(EffectUnit&, std::span<const double>) noexcept = nullptr;
  StereoFrame (*frame)(EffectRuntimeNode&, StereoFrame, double) noexcept = nullptr;
  void (*reset)(EffectUnit&) noexcept = nullptr;
  bool (*silent)(const EffectUnit&) noexcept = nullptr;
  bool (*matches_layout)(const EffectUnit&, const EffectProcessorLayout&) noexcept = nullptr;
};

namespace detail {

template <std::size_t kIndex>
constexpr EffectKindOperations operations_of() {
  using Binding = EffectBinding<static_cast<EffectKindId>(kIndex)>;
  if constexpr (Binding::kAvailable) {
    return {true,
            &Binding::build,
            &Binding::update,
            &Binding::frame,
            &Binding::reset,
            &Binding::silent,
            &Binding::matches_layout};
  } else {
    return {};
  }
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
