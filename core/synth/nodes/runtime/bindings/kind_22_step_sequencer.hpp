// Processor kind 22, StepSequencer: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::StepSequencer> : MissingProcessor {};

}  // namespace veltrane::synth
