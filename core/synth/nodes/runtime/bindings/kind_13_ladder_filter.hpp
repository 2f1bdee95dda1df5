// Processor kind 13, LadderFilter: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::LadderFilter> : MissingProcessor {};

}  // namespace veltrane::synth
