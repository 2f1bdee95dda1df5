// Processor kind 1, SyncOscillator: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::SyncOscillator> : MissingProcessor {};

}  // namespace veltrane::synth
