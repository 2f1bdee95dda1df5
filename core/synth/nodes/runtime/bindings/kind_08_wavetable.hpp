// Processor kind 8, Wavetable: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::Wavetable> : MissingProcessor {};

}  // namespace veltrane::synth
