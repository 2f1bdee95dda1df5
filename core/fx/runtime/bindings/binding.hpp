// How the runtime reaches one kind's unit: build, per-frame update and
// frame, reset, silence and the layout check before a hand-over, and, where
// the kind has one, `settled_block`: the rest of a block once its values have
// settled, in one pass (without it the frame runs frame by frame). Every kind
// specialises `EffectBinding`; the kind table does not compile without it.
#pragma once

#include <cstddef>
#include <span>
#include <variant>

#include "core/fx/kinds/effect_kind_list.hpp"
#include "core/fx/runtime/effect_graph_runtime.hpp"
#include "core/fx/runtime/effect_runtime_node.hpp"

namespace veltrane::fx {

// A unit held inline in its node allocates nothing of its own.
inline storage::StorageSize no_unit_storage(const EffectProcessorLayout&) noexcept { return {}; }

// Storage of a unit whose delay lines the layout plans.
inline storage::StorageSize delay_line_storage(const EffectProcessorLayout& layout) noexcept {
  return layout.delay_lines ? layout.delay_lines->storage() : storage::StorageSize{};
}

// A stereo unit of type `Unit` whose two lines have the lengths its layout
// plans, so the new node can take its lines over.
template <class Unit>
bool stereo_lines_match_layout(const EffectUnit& unit, const EffectProcessorLayout& layout,
                               EffectProcessorLayoutKind kind) noexcept {
  const auto* held = std::get_if<Unit>(&unit);
  return held != nullptr && layout.kind == kind && layout.delay_lines.has_value() &&
         layout.delay_lines->lines.size() == 2 &&
         held->left.length == layout.delay_lines->lines[0].frames &&
         held->right.length == layout.delay_lines->lines[1].frames;
}

template <EffectKindId kKind>
struct EffectBinding;

// The parameters a kind's descriptor gives its unit, in slot order: a unit's
// binding checks them against the count the unit takes, and every count fits
// the runtime's value buffer.
constexpr std::size_t kind_parameter_count(EffectKindId kind) {
  return kEffectKindDescriptors[static_cast<std::size_t>(kind)].parameters.size();
}
static_assert([] {
  for (const EffectKindDescriptor& kind : kEffectKindDescriptors) {
    if (kind.parameters.size() > kMaxUnitParameters) return false;
  }
  return true;
}());

// Defaults for a kind without unit state.
struct StatelessBinding {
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
