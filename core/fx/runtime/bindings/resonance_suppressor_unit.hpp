// `resonance_suppressor`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/resonance/resonance_suppressor.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::ResonanceSuppressor> {
  using Unit = ResonanceSuppressor;
};

}  // namespace veltrane::fx
