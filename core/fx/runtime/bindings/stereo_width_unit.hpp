// `stereo_width`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/width/stereo_width.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::StereoWidth> {
  using Unit = StereoWidthUnit;
};

}  // namespace veltrane::fx
