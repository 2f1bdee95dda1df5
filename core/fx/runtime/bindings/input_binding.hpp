// The graph's stereo entry: its output is the clamped graph input.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::Input> : StatelessBinding {
  static StereoFrame frame(EffectRuntimeNode&, StereoFrame in, double) noexcept { return in; }
};

}  // namespace veltrane::fx
