// Processor kind 12, StateVariableFilter: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::StateVariableFilter> : MissingProcessor {};

}  // namespace veltrane::synth
