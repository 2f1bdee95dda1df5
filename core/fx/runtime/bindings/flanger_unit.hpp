// `flanger`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/delay/flanger.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::Flanger> {
  using Unit = Flanger;
};

}  // namespace veltrane::fx
