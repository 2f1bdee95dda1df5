// How the runtime reaches one kind's unit: build, per-frame update and
// frame, reset, silence and the layout check before a hand-over. A kind
// whose unit has not landed keeps this placeholder, which a build refuses
// so that no graph ever plays such a node dry.
#pragma once

#include <cstddef>
#include <span>

#include "core/fx/runtime/effect_graph_runtime.hpp"

namespace veltrane::fx {

// At most this many parameter values reach an inline unit per frame.
inline constexpr std::size_t kMaxInlineParameters = 16;

template <EffectKindId kKind>
struct EffectBinding {
  static constexpr bool kAvailable = false;
};

// Defaults for a kind without unit state.
struct StatelessBinding {
  static constexpr bool kAvailable = true;
  static EffectUnit build(const EffectRuntimeNode&, float, std::span<const double>) {
    return std::monostate{};
  }
  static void update(EffectUnit&, std::span<const double>) noexcept {}
  static void reset(EffectUnit&) noexcept {}
  static bool silent(const EffectUnit&) noexcept { return true; }
  static bool matches_layout(const EffectUnit&, const EffectProcessorLayout&) noexcept {
    return true;
  }
};

}  // namespace veltrane::fx
