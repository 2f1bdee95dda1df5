// Processor kind 36, Unison: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::Unison> : MissingProcessor {};

}  // namespace veltrane::synth
