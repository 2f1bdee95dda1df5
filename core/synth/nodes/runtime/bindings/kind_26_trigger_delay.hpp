// Processor kind 26, TriggerDelay: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::TriggerDelay> : MissingProcessor {};

}  // namespace veltrane::synth
