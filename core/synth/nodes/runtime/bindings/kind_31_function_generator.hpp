// Processor kind 31, FunctionGenerator: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::FunctionGenerator> : MissingProcessor {};

}  // namespace veltrane::synth
