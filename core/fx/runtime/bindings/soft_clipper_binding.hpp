// Soft clipper: an inline kind whose mode comes from the node's settings.
// A replacement with another mode is a different kind setting and starts
// fresh; the unit has no state beyond its gains.
#pragma once

#include "core/fx/runtime/bindings/held_unit.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/units/drive/soft_clipper.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::SoftClipper>
    : HeldUnitBinding<SoftClipperUnit, EffectProcessorLayoutKind::SoftClipper> {
  static EffectUnit build(const EffectRuntimeNode& node, float, std::span<const double> values) {
    const SoftClipperMode mode = std::get<SoftClipperKind>(node.kind.payload).mode;
    return soft_clipper_new(mode, values.size() > 0 ? values[0] : 0.0,
                            values.size() > 1 ? values[1] : 1.0);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    if (values.size() < 2) return;
    soft_clipper_update(std::get<SoftClipperUnit>(unit), values[0], values[1]);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    const auto& unit = std::get<SoftClipperUnit>(node.unit);
    return {soft_clipper_process(unit.channels[0], in[0]),
            soft_clipper_process(unit.channels[1], in[1])};
  }
  static void reset(EffectUnit&) noexcept {}
  static bool silent(const EffectUnit&) noexcept { return true; }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    soft_clipper_process_block(std::get<SoftClipperUnit>(node.unit), block_kernels::floats(rest),
                               count);
  }
};

}  // namespace veltrane::fx
