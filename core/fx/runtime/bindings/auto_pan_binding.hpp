// `auto_pan`: the stereo motion unit in its auto-pan mode (the binding is
// shared with `stereo_tremolo`).
#pragma once

#include "core/fx/runtime/bindings/stereo_tremolo_binding.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::AutoPan> : StereoMotionBinding<StereoMotionMode::AutoPan> {};
static_assert(kind_parameter_count(EffectKindId::AutoPan) == kStereoMotionValueCount);

}  // namespace veltrane::fx
