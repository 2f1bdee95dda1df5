// Processor kind 14, PreciseLadderFilter: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::PreciseLadderFilter> : MissingProcessor {};

}  // namespace veltrane::synth
