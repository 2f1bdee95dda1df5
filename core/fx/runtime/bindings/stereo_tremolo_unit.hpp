// `stereo_tremolo`: the unit its nodes hold, which `auto_pan` shares.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/modulation/stereo_motion.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::StereoTremolo> {
  using Unit = StereoMotion;
};

}  // namespace veltrane::fx
