// The UnitDelay processor: a held value that the voice's unit-delay
// passes read before and write after the main pass; no kernel.
#pragma once

#include "core/synth/nodes/runtime/dispatch/core_kernels.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::UnitDelay> : PresentProcessor {
  using State = UnitDelayState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Nothing};
  static State build(const StateBuildContext&) noexcept { return {}; }
  static void reset(State& state, const NodeEventContext&) noexcept { state = {}; }
};

}  // namespace veltrane::synth
