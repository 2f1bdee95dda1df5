// Processor kind 25, ControlSequencer: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::ControlSequencer> : MissingProcessor {};

}  // namespace veltrane::synth
