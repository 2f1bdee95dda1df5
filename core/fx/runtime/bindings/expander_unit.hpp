// `expander`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/dynamics/expander.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::Expander> {
  using Unit = Expander;
};

}  // namespace veltrane::fx
