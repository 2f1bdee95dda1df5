// `octave_synth`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/octave/octave_synth.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::OctaveSynth> {
  using Unit = OctaveSynth;
};

}  // namespace veltrane::fx
