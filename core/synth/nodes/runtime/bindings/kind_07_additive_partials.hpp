// Processor kind 7, AdditivePartials: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::AdditivePartials> : MissingProcessor {};

}  // namespace veltrane::synth
