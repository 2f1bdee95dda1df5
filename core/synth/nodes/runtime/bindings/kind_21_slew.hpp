// Processor kind 21, Slew: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::Slew> : MissingProcessor {};

}  // namespace veltrane::synth
