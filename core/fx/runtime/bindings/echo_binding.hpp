// Echo: an inline kind whose two lines are sized by the compiler from the
// kind's maximum delay. The unit keeps the values it last applied and acts
// on a change itself, so an edit that arrives by replacement is seen even
// though the smoothers moved over with the state.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/units/delay/echo.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::Echo> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode& node, float rate,
                          std::span<const double> values) {
    return echo_build(node.layout.history_frames, rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    echo_update(std::get<EchoUnit>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return echo_process_frame(std::get<EchoUnit>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept { echo_reset(std::get<EchoUnit>(unit)); }
  static bool silent(const EffectUnit& unit) noexcept {
    return echo_is_silent(std::get<EchoUnit>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* echo = std::get_if<EchoUnit>(&unit);
    return echo != nullptr && layout.kind == EffectProcessorLayoutKind::Echo &&
           echo->left.length == layout.history_frames &&
           echo->right.length == layout.history_frames;
  }
  // Two lines of binary32 samples, one allocation each.
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return {layout.history_frames * 2 * sizeof(float), 2};
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    echo_process_block(std::get<EchoUnit>(node.unit), block_kernels::floats(rest), count);
  }
};
static_assert(kind_parameter_count(EffectKindId::Echo) == kEchoValueCount);

}  // namespace veltrane::fx
