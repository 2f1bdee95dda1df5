// Stereo delay: a studio unit built from its two-line plan. It takes all
// fifteen smoothed values every frame and the graph's tempo for synced
// times.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/delay/stereo_delay.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::StereoDelay> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode& node, float, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::StereoDelay, values.size());
    return stereo_delay_new(*node.layout.delay_lines, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    stereo_delay_set_parameters(std::get<StereoDelay>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double tempo) noexcept {
    return stereo_delay_process(std::get<StereoDelay>(node.unit), in[0], in[1], tempo);
  }
  static void reset(EffectUnit& unit) noexcept { stereo_delay_reset(std::get<StereoDelay>(unit)); }
  static bool silent(const EffectUnit& unit) noexcept {
    return stereo_delay_is_silent(std::get<StereoDelay>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    return stereo_lines_match_layout<StereoDelay>(unit, layout,
                                                  EffectProcessorLayoutKind::StereoDelay);
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return delay_line_storage(layout);
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double tempo) noexcept {
    stereo_delay_process_block(std::get<StereoDelay>(node.unit), block_kernels::floats(rest), count,
                               tempo);
  }
};
static_assert(kind_parameter_count(EffectKindId::StereoDelay) == kStereoDelayValueCount);

}  // namespace veltrane::fx
