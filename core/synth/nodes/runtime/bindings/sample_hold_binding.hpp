// The SampleHold processor: the dispatch's own rising-edge sampler.
#pragma once

#include "core/synth/nodes/runtime/dispatch/core_kernels.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

// Runs a single sample-and-hold on two inputs, starting from a value-initialised state that reset
// restores.
template <>
struct ProcessorBinding<ProcessorKind::SampleHold> : PresentProcessor {
  using State = SampleHoldState;
  // step indexes inputs 0 and 1 without a check of its own and relies on the two inputs declared
  // here.
  static constexpr KernelNeeds kKernel{KernelOutputForm::OneValue, 2};
  static State build(const StateBuildContext&) noexcept { return {}; }
  static float step(State& state, const KernelArgs& args) noexcept {
    return sample_hold_step(state, args.inputs[0], args.inputs[1]);
  }
  static void reset(State& state, const NodeEventContext&) noexcept { state = {}; }
};

}  // namespace veltrane::synth
