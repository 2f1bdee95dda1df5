// `soft_clipper`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/drive/soft_clipper.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::SoftClipper> {
  using Unit = SoftClipperUnit;
};

}  // namespace veltrane::fx
