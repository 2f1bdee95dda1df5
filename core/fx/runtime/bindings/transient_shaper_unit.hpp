// `transient_shaper`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/dynamics/transient_shaper.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::TransientShaper> {
  using Unit = TransientShaper;
};

}  // namespace veltrane::fx
