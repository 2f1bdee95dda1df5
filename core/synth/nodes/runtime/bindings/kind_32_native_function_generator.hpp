// Processor kind 32, NativeFunctionGenerator: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::NativeFunctionGenerator> : MissingProcessor {};

}  // namespace veltrane::synth
