// Dynamic equalizer: a studio unit of thirteen values; its bells are
// retuned every frame, its detectors only when frequency or Q changed.
#pragma once

#include "core/fx/runtime/bindings/held_unit.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/eq/dynamic_equalizer.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::DynamicEqualizer>
    : HeldUnitBinding<DynamicEqualizer, EffectProcessorLayoutKind::DynamicEq> {
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::DynamicEq, values.size());
    return dynamic_equalizer_new(rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    dynamic_equalizer_update(std::get<DynamicEqualizer>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return dynamic_equalizer_process(std::get<DynamicEqualizer>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept {
    dynamic_equalizer_reset(std::get<DynamicEqualizer>(unit));
  }
  static bool silent(const EffectUnit& unit) noexcept {
    return dynamic_equalizer_is_silent(std::get<DynamicEqualizer>(unit));
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    dynamic_equalizer_process_block(std::get<DynamicEqualizer>(node.unit),
                                    block_kernels::floats(rest), count);
  }
};
static_assert(kind_parameter_count(EffectKindId::DynamicEqualizer) == kDynamicEqualizerValueCount);

}  // namespace veltrane::fx
