// `envelope_filter`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/envelope_filter/envelope_filter.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::EnvelopeFilter> {
  using Unit = EnvelopeFilter;
};

}  // namespace veltrane::fx
