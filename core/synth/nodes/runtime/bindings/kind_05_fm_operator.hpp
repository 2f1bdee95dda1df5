// Processor kind 5, FmOperator: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::FmOperator> : MissingProcessor {};

}  // namespace veltrane::synth
