// Processor kind 16, FilterBank: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::FilterBank> : MissingProcessor {};

}  // namespace veltrane::synth
