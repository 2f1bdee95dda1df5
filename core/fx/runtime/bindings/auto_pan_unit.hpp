// `auto_pan`: the unit its nodes hold, which `stereo_tremolo` shares.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/modulation/stereo_motion.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::AutoPan> {
  using Unit = StereoMotion;
};

}  // namespace veltrane::fx
