// How the runtime reaches one kind's unit: build, per-frame update and
// frame, reset, silence and the layout check before a hand-over. A kind
// whose unit has not landed keeps this placeholder, which a build refuses
// so that no graph ever plays such a node dry.
#pragma once

#include <cstddef>
#include <span>

#include "core/fx/runtime/effect_graph_runtime.hpp"

namespace veltrane::fx {

// A unit held inline in its node allocates nothing of its own.
inline storage::StorageSize no_unit_storage(const EffectProcessorLayout&) noexcept { return {}; }

// A kind whose unit has not landed: never built, never run.
struct PlaceholderBinding {
  static constexpr bool kAvailable = false;
};

template <EffectKindId kKind>
struct EffectBinding : PlaceholderBinding {};

// Defaults for a kind without unit state.
struct StatelessBinding {
  static constexpr bool kAvailable = true;
  // The frame reads the smoothed values itself; no unit takes them.
  static constexpr bool kHasUnit = false;
  static EffectUnit build(const EffectRuntimeNode&, float, std::span<const double>) {
    return std::monostate{};
  }
  static void update(EffectUnit&, std::span<const double>) noexcept {}
  static void reset(EffectUnit&) noexcept {}
  static bool silent(const EffectUnit&) noexcept { return true; }
  static bool matches_layout(const EffectUnit&, const EffectProcessorLayout&) noexcept {
    return true;
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return no_unit_storage(layout);
  }
};

}  // namespace veltrane::fx
