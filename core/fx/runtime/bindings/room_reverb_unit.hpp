// `room_reverb`: the unit its nodes hold, which `acoustic_room` shares.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/reverb/room_reverb.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::RoomReverb> {
  using Unit = RoomReverb;
};

}  // namespace veltrane::fx
