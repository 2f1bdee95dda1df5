// Expander: a studio unit of sixteen values with the document's lookahead,
// whose frames the latency plan already counts. Its lookahead buffer (four
// binary32 values a frame) is the one allocation it adds, and a hand-over
// needs the same lookahead so the buffer carries on.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/dynamics/expander.hpp"

namespace veltrane::fx {

inline LookaheadLength expander_lookahead_length(ExpanderLookahead lookahead) noexcept {
  return static_cast<LookaheadLength>(static_cast<std::uint8_t>(lookahead));
}

template <>
struct EffectBinding<EffectKindId::Expander> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode& node, float rate,
                          std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::Expander, values.size());
    return expander_new(rate, expander_lookahead_length(node.layout.lookahead), values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    expander_update(std::get<Expander>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return expander_process(std::get<Expander>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept { expander_reset(std::get<Expander>(unit)); }
  static bool silent(const EffectUnit& unit) noexcept {
    return expander_is_silent(std::get<Expander>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* expander = std::get_if<Expander>(&unit);
    return expander != nullptr && layout.kind == EffectProcessorLayoutKind::Expander &&
           expander->lookahead.frames ==
               lookahead_frames(expander_lookahead_length(layout.lookahead));
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    const std::uint64_t frames = lookahead_frames(expander_lookahead_length(layout.lookahead));
    return {frames * 4 * sizeof(float), frames != 0 ? 1u : 0u};
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    expander_process_block(std::get<Expander>(node.unit), block_kernels::floats(rest), count);
  }
};
static_assert(kind_parameter_count(EffectKindId::Expander) == kExpanderValueCount);

}  // namespace veltrane::fx
