// `dynamic_equalizer`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/eq/dynamic_equalizer.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::DynamicEqualizer> {
  using Unit = DynamicEqualizer;
};

}  // namespace veltrane::fx
