// Processor kind 0, Oscillator: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::Oscillator> : MissingProcessor {};

}  // namespace veltrane::synth
