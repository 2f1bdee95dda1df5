// `reverb`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/reverb/plate_reverb.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::Reverb> {
  using Unit = PlateReverb;
};

}  // namespace veltrane::fx
