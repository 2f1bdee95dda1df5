// Processor kind 23, MusicalClock: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::MusicalClock> : MissingProcessor {};

}  // namespace veltrane::synth
