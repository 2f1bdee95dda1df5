// `saturation`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/drive/saturation.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::Saturation> {
  using Unit = SaturationUnit;
};

}  // namespace veltrane::fx
