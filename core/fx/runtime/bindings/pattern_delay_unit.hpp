// `pattern_delay`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/delay/pattern_delay.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::PatternDelay> {
  using Unit = PatternDelay;
};

}  // namespace veltrane::fx
