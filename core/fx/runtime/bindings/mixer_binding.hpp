// A summing point: the frame loop mixes the weighted inputs, the mixer
// applies its smoothed `level`.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::Mixer> : StatelessBinding {
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    const double level = node.parameters[0].smoother.current;
    return {static_cast<float>(in[0] * level), static_cast<float>(in[1] * level)};
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    block_kernels::scale<false>(rest, node.parameters[0].smoother.current, 1, 1, count);
  }
};

}  // namespace veltrane::fx
