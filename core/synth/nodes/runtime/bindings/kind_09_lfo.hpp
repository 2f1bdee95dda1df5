// Processor kind 9, Lfo: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::Lfo> : MissingProcessor {};

}  // namespace veltrane::synth
