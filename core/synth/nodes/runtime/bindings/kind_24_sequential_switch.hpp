// Processor kind 24, SequentialSwitch: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::SequentialSwitch> : MissingProcessor {};

}  // namespace veltrane::synth
