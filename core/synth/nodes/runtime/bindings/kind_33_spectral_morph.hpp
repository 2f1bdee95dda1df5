// Processor kind 33, SpectralMorph: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::SpectralMorph> : MissingProcessor {};

}  // namespace veltrane::synth
