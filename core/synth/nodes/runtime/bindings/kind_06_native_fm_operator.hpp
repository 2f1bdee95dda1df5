// Processor kind 6, NativeFmOperator: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::NativeFmOperator> : MissingProcessor {};

}  // namespace veltrane::synth
