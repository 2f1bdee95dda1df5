// `phaser`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/modulation/phaser.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::Phaser> {
  using Unit = PhaserUnit;
};

}  // namespace veltrane::fx
