// `stereo_delay`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/delay/stereo_delay.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::StereoDelay> {
  using Unit = StereoDelay;
};

}  // namespace veltrane::fx
