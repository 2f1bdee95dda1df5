// `true_peak_limiter`: the unit its nodes hold.
#pragma once

#include "core/fx/runtime/bindings/kind_unit.hpp"
#include "core/fx/units/limiter/true_peak_limiter.hpp"

namespace veltrane::fx {

template <>
struct EffectKindUnit<EffectKindId::TruePeakLimiter> {
  using Unit = TruePeakLimiter;
};

}  // namespace veltrane::fx
