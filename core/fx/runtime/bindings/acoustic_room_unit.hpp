// `acoustic_room`: the unit its nodes hold, which `room_reverb` shares.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/reverb/room_reverb.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::AcousticRoom> {
  using Unit = RoomReverb;
};

}  // namespace veltrane::fx
