// `de_esser`: its unit is not in this build yet. The placeholder makes every
// runtime build refuse a graph that holds it, so that it is never played
// dry; the unit's own binding replaces this header.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::DeEsser> : PlaceholderBinding {};

}  // namespace veltrane::fx
