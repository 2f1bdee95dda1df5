// What the bindings of units without planned storage share: the layout
// check before a hand-over is only that the node holds the same unit type
// under the same layout kind, and the unit adds nothing to the footprint
// beyond its node.
#pragma once

#include <variant>

#include "core/fx/runtime/bindings/binding.hpp"

namespace veltrane::fx {

template <class Unit, EffectProcessorLayoutKind kLayout>
struct HeldUnitBinding {
  static constexpr bool kHasUnit = true;
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    return std::holds_alternative<Unit>(unit) && layout.kind == kLayout;
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return no_unit_storage(layout);
  }
};

}  // namespace veltrane::fx
