// De-esser: a studio unit of thirteen values that redesigns its band and
// detectors only for the values that changed.
#pragma once

#include "core/fx/runtime/bindings/held_unit.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/dynamics/de_esser.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::DeEsser>
    : HeldUnitBinding<DeEsser, EffectProcessorLayoutKind::DeEsser> {
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::DeEsser, values.size());
    return de_esser_new(rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    de_esser_update(std::get<DeEsser>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return de_esser_process(std::get<DeEsser>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept { de_esser_reset(std::get<DeEsser>(unit)); }
  static bool silent(const EffectUnit& unit) noexcept {
    return de_esser_is_silent(std::get<DeEsser>(unit));
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    de_esser_process_block(std::get<DeEsser>(node.unit), block_kernels::floats(rest), count);
  }
};
static_assert(kind_parameter_count(EffectKindId::DeEsser) == kDeEsserValueCount);

}  // namespace veltrane::fx
