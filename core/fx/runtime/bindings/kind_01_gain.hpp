// Level and balance from the smoothed `level` and `pan`, in 64-bit: a
// positive pan attenuates only the left channel, a negative one the right.
#pragma once

#include <algorithm>

#include "core/fx/runtime/bindings/binding.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::Gain> : StatelessBinding {
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    const double level = node.parameters[0].smoother.current;
    const double pan = node.parameters[1].smoother.current;
    return {static_cast<float>(in[0] * level * (1 - std::max(pan, 0.0))),
            static_cast<float>(in[1] * level * (1 + std::min(pan, 0.0)))};
  }
};

}  // namespace veltrane::fx
