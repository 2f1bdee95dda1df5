// Which unit a kind's node holds: each kind's `bindings/<kind>_unit.hpp`
// specialises `EffectKindUnit` with `using Unit = ...;` (std::monostate for
// a kind without unit state), naming nothing but the unit's type. The
// runtime node's unit variant is gathered from these, each type once, so
// they stand apart from the bindings, whose bodies need the node complete.
#pragma once

#include "core/fx/kinds/effect_kind_id.hpp"

namespace veltrane::fx {

template <EffectKindId kKind>
struct EffectKindUnit;

}  // namespace veltrane::fx
