// `linked_bus_dynamics`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/dynamics/bus_dynamics.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::LinkedBusDynamics> {
  using Unit = LinkedBusDynamics;
};

}  // namespace veltrane::fx
