// `rotary_speaker`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/rotary/rotary_speaker.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::RotarySpeaker> {
  using Unit = RotarySpeaker;
};

}  // namespace veltrane::fx
