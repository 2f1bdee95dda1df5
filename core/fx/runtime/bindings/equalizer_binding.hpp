// Equalizer: an inline kind whose mode comes from the document; the values
// are (frequency, gain, q), or (frequency, q) for the pass modes. Only a
// change of the clamped settings redesigns, so the smoothed values can be
// applied every frame.
#pragma once

#include "core/fx/runtime/bindings/held_unit.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/units/eq/equalizer.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::Equalizer>
    : HeldUnitBinding<EqualizerUnit, EffectProcessorLayoutKind::Equalizer> {
  static EffectUnit build(const EffectRuntimeNode& node, float rate,
                          std::span<const double> values) {
    return equalizer_new(rate, std::get<EqualizerKind>(node.kind.payload).mode, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    equalizer_update(std::get<EqualizerUnit>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return equalizer_process(std::get<EqualizerUnit>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept { equalizer_reset(std::get<EqualizerUnit>(unit)); }
  static bool silent(const EffectUnit& unit) noexcept {
    return equalizer_is_silent(std::get<EqualizerUnit>(unit));
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    equalizer_process_block(std::get<EqualizerUnit>(node.unit), block_kernels::floats(rest), count);
  }
};

}  // namespace veltrane::fx
