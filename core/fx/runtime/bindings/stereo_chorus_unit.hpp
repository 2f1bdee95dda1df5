// `stereo_chorus`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/delay/stereo_chorus.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::StereoChorus> {
  using Unit = StereoChorus;
};

}  // namespace veltrane::fx
