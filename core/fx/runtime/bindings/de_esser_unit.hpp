// `de_esser`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/dynamics/de_esser.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::DeEsser> {
  using Unit = DeEsser;
};

}  // namespace veltrane::fx
