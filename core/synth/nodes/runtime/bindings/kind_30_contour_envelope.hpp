// Processor kind 30, ContourEnvelope: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::ContourEnvelope> : MissingProcessor {};

}  // namespace veltrane::synth
