// Processor kind 4, CombResonator: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::CombResonator> : MissingProcessor {};

}  // namespace veltrane::synth
