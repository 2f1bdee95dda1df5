// `harmonic_tremolo`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/modulation/harmonic_tremolo.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::HarmonicTremolo> {
  using Unit = HarmonicTremolo;
};

}  // namespace veltrane::fx
