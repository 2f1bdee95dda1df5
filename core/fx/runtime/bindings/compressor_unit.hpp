// `compressor`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/dynamics/compressor_core.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::Compressor> {
  using Unit = CompressorUnit;
};

}  // namespace veltrane::fx
