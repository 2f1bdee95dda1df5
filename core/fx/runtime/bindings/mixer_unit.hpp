// `mixer`: no unit; the frame reads its smoothed values itself.
#pragma once

#include <variant>

#include "core/fx/runtime/bindings/kind_unit.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::Mixer> {
  using Unit = std::monostate;
};

}  // namespace veltrane::fx
