// `stereo_tremolo` and `auto_pan`: the stereo motion unit in its tremolo or
// auto-pan mode. No storage of its own; it takes the seven smoothed values
// every frame and the graph's tempo with each frame.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/modulation/stereo_motion.hpp"

namespace veltrane::fx {

template <StereoMotionMode kMode>
struct StereoMotionBinding {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::StereoMotion, values.size());
    return stereo_motion_new(rate, kMode, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    stereo_motion_set_values(std::get<StereoMotion>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double tempo) noexcept {
    return stereo_motion_process(std::get<StereoMotion>(node.unit), in[0], in[1], tempo);
  }
  static void reset(EffectUnit& unit) noexcept {
    stereo_motion_reset(std::get<StereoMotion>(unit));
  }
  static bool silent(const EffectUnit&) noexcept { return true; }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* motion = std::get_if<StereoMotion>(&unit);
    return motion != nullptr && layout.kind == EffectProcessorLayoutKind::StereoMotion &&
           motion->mode == kMode && motion->sample_rate == layout.sample_rate;
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return no_unit_storage(layout);
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double tempo) noexcept {
    stereo_motion_process_block(std::get<StereoMotion>(node.unit), block_kernels::floats(rest),
                                count, tempo);
  }
};

template <>
struct EffectBinding<EffectKindId::StereoTremolo> : StereoMotionBinding<StereoMotionMode::Tremolo> {
};
static_assert(kind_parameter_count(EffectKindId::StereoTremolo) == kStereoMotionValueCount);

}  // namespace veltrane::fx
