// `harmonic_drive`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/drive/harmonic_drive.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::HarmonicDrive> {
  using Unit = HarmonicDrive;
};

}  // namespace veltrane::fx
