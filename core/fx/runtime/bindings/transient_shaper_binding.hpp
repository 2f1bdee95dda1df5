// Transient shaper: a studio unit of eight values; it holds no sound, so it
// is always silent.
#pragma once

#include "core/fx/runtime/bindings/held_unit.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/dynamics/transient_shaper.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::TransientShaper>
    : HeldUnitBinding<TransientShaper, EffectProcessorLayoutKind::TransientShaper> {
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::TransientShaper, values.size());
    return transient_shaper_new(rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    transient_shaper_update(std::get<TransientShaper>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return transient_shaper_process(std::get<TransientShaper>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept {
    transient_shaper_reset(std::get<TransientShaper>(unit));
  }
  static bool silent(const EffectUnit&) noexcept { return true; }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    transient_shaper_process_block(std::get<TransientShaper>(node.unit),
                                   block_kernels::floats(rest), count);
  }
};
static_assert(kind_parameter_count(EffectKindId::TransientShaper) == kTransientShaperValueCount);

}  // namespace veltrane::fx
