// `equalizer`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/eq/equalizer.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::Equalizer> {
  using Unit = EqualizerUnit;
};

}  // namespace veltrane::fx
