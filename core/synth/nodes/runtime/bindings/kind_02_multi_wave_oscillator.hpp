// Processor kind 2, MultiWaveOscillator: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::MultiWaveOscillator> : MissingProcessor {};

}  // namespace veltrane::synth
