// Processor kind 10, AdsrEnvelope: not part of this build yet.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::AdsrEnvelope> : MissingProcessor {};

}  // namespace veltrane::synth
