// Processor kind 20, SampleHoldBank: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::SampleHoldBank> : MissingProcessor {};

}  // namespace veltrane::synth
