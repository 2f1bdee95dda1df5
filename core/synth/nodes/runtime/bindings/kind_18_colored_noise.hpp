// Processor kind 18, ColoredNoise: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::ColoredNoise> : MissingProcessor {};

}  // namespace veltrane::synth
