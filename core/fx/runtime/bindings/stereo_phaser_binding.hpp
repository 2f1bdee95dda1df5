// Stereo phaser: a studio unit without storage of its own. It takes the
// sixteen smoothed values every frame (recomputing only the coefficients
// whose values moved) and the graph's tempo with each frame.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/modulation/stereo_phaser.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::StereoPhaser> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::StereoPhaser, values.size());
    return stereo_phaser_new(rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    stereo_phaser_update(std::get<StereoPhaser>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double tempo) noexcept {
    return stereo_phaser_process(std::get<StereoPhaser>(node.unit), in[0], in[1], tempo);
  }
  static void reset(EffectUnit& unit) noexcept {
    stereo_phaser_reset(std::get<StereoPhaser>(unit));
  }
  static bool silent(const EffectUnit& unit) noexcept {
    return stereo_phaser_is_silent(std::get<StereoPhaser>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* phaser = std::get_if<StereoPhaser>(&unit);
    return phaser != nullptr && layout.kind == EffectProcessorLayoutKind::StereoPhaser &&
           phaser->sample_rate == layout.sample_rate;
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return no_unit_storage(layout);
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double tempo) noexcept {
    stereo_phaser_process_block(std::get<StereoPhaser>(node.unit), block_kernels::floats(rest),
                                count, tempo);
  }
};
static_assert(kind_parameter_count(EffectKindId::StereoPhaser) == kStereoPhaserValueCount);

}  // namespace veltrane::fx
