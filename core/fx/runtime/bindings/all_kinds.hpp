// Every kind's binding in one table, indexed by kind. A kind's binding is
// its own `bindings/<kind>_binding.hpp`, included from the kind list.
#pragma once

#include <array>
#include <utility>

#include "core/fx/runtime/bindings/binding.hpp"
// Each kind's binding, from the kind list, in kind order.
#include "core/fx/runtime/bindings/effect_kind_bindings.inc"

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
