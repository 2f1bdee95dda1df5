// Compressor: an inline kind of sixteen values. The unit compares its
// settings and sidechain slices with the ones applied last, so the detector
// state continues through edits, live or by replacement.
#pragma once

#include "core/fx/runtime/bindings/held_unit.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/units/dynamics/compressor_core.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::Compressor>
    : HeldUnitBinding<CompressorUnit, EffectProcessorLayoutKind::Compressor> {
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    return compressor_unit_new(rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    compressor_unit_update(std::get<CompressorUnit>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return compressor_unit_process(std::get<CompressorUnit>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept {
    compressor_unit_reset(std::get<CompressorUnit>(unit));
  }
  static bool silent(const EffectUnit& unit) noexcept {
    return compressor_unit_is_silent(std::get<CompressorUnit>(unit));
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    compressor_unit_process_block(std::get<CompressorUnit>(node.unit), block_kernels::floats(rest),
                                  count);
  }
};
static_assert(kind_parameter_count(EffectKindId::Compressor) == kCompressorValueCount);

}  // namespace veltrane::fx
