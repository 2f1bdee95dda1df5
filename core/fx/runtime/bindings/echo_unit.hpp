// `echo`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/delay/echo.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::Echo> {
  using Unit = EchoUnit;
};

}  // namespace veltrane::fx
