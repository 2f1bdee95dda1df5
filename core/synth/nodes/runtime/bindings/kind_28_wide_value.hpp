// Processor kind 28, WideValue: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::WideValue> : MissingProcessor {};

}  // namespace veltrane::synth
