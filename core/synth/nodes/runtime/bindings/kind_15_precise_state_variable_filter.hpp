// Processor kind 15, PreciseStateVariableFilter: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::PreciseStateVariableFilter> : MissingProcessor {};

}  // namespace veltrane::synth
