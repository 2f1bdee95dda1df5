// The StepSequencer processor: pitch and gate steps on an external or
// internal clock; every note start begins again at step 0.
#pragma once

#include <array>

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/sequencer/step_sequencer.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::StepSequencer> : PresentProcessor {
  using State = StepSequencerState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::TwoValues};
  static State build(const StateBuildContext&) noexcept { return {}; }
  static std::array<float, 2> step(State& state, const KernelArgs& args) {
    return step_sequencer_step(state, args.inputs, args.controls, args.clocked != 0, args.rate);
  }
  static void reset(State& state, const NodeEventContext&) noexcept {
    step_sequencer_restart(state);
  }
  static void start_note(State& state, const NodeEventContext&) noexcept {
    step_sequencer_restart(state);
  }
};

}  // namespace veltrane::synth
