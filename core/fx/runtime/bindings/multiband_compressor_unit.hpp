// `multiband_compressor`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/multiband/multiband_compressor.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::MultibandCompressor> {
  using Unit = MultibandCompressor;
};

}  // namespace veltrane::fx
