// `stereo_detune`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/delay/stereo_detune.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::StereoDetune> {
  using Unit = StereoDetune;
};

}  // namespace veltrane::fx
