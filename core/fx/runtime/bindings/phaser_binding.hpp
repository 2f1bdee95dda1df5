// Phaser: an inline kind with the document's stage count; both channels'
// stage arrays are one block of 32 bytes per stage. The unit keeps its four
// values and acts only on a change, wherever the change came from.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/units/modulation/phaser.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::Phaser> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode& node, float rate,
                          std::span<const double> values) {
    return phaser_build(node.layout.phaser_stages, rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    phaser_update(std::get<PhaserUnit>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return phaser_process(std::get<PhaserUnit>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept { phaser_reset(std::get<PhaserUnit>(unit)); }
  static bool silent(const EffectUnit& unit) noexcept {
    return phaser_is_silent(std::get<PhaserUnit>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* phaser = std::get_if<PhaserUnit>(&unit);
    return phaser != nullptr && layout.kind == EffectProcessorLayoutKind::Phaser &&
           phaser->stages == layout.phaser_stages &&
           phaser->channels[0].sample_rate == layout.sample_rate;
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return {std::uint64_t{8} * sizeof(float) * layout.phaser_stages, 1};
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    phaser_process_block(std::get<PhaserUnit>(node.unit), block_kernels::floats(rest), count);
  }
};
static_assert(kind_parameter_count(EffectKindId::Phaser) == kPhaserValueCount);

}  // namespace veltrane::fx
