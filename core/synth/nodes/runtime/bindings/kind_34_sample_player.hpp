// Processor kind 34, SamplePlayer: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::SamplePlayer> : MissingProcessor {};

}  // namespace veltrane::synth
