// `stereo_phaser`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/modulation/stereo_phaser.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::StereoPhaser> {
  using Unit = StereoPhaser;
};

}  // namespace veltrane::fx
