// Chorus: an inline kind whose two lines are sized by the compiler for the
// rate. The unit keeps the values it last applied and acts on a change
// itself, so an edit that arrives by replacement is seen even though the
// smoothers moved over with the state.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/units/delay/chorus.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::Chorus> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode& node, float rate,
                          std::span<const double> values) {
    return chorus_build(node.layout.history_frames, rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    chorus_update(std::get<ChorusUnit>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return chorus_process(std::get<ChorusUnit>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept { chorus_reset(std::get<ChorusUnit>(unit)); }
  static bool silent(const EffectUnit& unit) noexcept {
    return chorus_is_silent(std::get<ChorusUnit>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* chorus = std::get_if<ChorusUnit>(&unit);
    return chorus != nullptr && layout.kind == EffectProcessorLayoutKind::Chorus &&
           chorus->left.line.length == layout.history_frames &&
           chorus->right.line.length == layout.history_frames;
  }
  // Two lines of binary32 samples, one allocation each.
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return {layout.history_frames * 2 * sizeof(float), 2};
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    chorus_process_block(std::get<ChorusUnit>(node.unit), block_kernels::floats(rest), count);
  }
};
static_assert(kind_parameter_count(EffectKindId::Chorus) == kChorusValueCount);

}  // namespace veltrane::fx
