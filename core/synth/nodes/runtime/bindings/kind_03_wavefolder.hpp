// Processor kind 3, Wavefolder: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::Wavefolder> : MissingProcessor {};

}  // namespace veltrane::synth
