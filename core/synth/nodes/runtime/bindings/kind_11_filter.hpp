// Processor kind 11, Filter: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::Filter> : MissingProcessor {};

}  // namespace veltrane::synth
