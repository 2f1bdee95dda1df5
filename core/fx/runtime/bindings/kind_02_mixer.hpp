// A summing point: the frame loop mixes the weighted inputs, the mixer
// applies its smoothed `level`.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::Mixer> : StatelessBinding {
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    const double level = node.parameters[0].smoother.current;
    return {static_cast<float>(in[0] * level), static_cast<float>(in[1] * level)};
  }
};

}  // namespace veltrane::fx
