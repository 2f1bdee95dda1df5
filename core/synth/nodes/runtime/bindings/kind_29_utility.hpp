// Processor kind 29, Utility: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::Utility> : MissingProcessor {};

}  // namespace veltrane::synth
