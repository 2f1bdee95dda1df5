// Processor kind 35, Granular: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::Granular> : MissingProcessor {};

}  // namespace veltrane::synth
