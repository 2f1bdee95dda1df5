// Level and balance from the smoothed `level` and `pan`, in 64-bit: a
// positive pan attenuates only the left channel, a negative one the right.
#pragma once

#include <algorithm>

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::Gain> : StatelessBinding {
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    const double level = node.parameters[0].smoother.current;
    const double pan = node.parameters[1].smoother.current;
    return {static_cast<float>(in[0] * level * (1 - std::max(pan, 0.0))),
            static_cast<float>(in[1] * level * (1 + std::min(pan, 0.0)))};
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    const double level = node.parameters[0].smoother.current;
    const double pan = node.parameters[1].smoother.current;
    block_kernels::scale<true>(rest, level, 1 - std::max(pan, 0.0), 1 + std::min(pan, 0.0), count);
  }
};

}  // namespace veltrane::fx
