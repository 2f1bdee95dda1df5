// `chorus`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/delay/chorus.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::Chorus> {
  using Unit = ChorusUnit;
};

}  // namespace veltrane::fx
