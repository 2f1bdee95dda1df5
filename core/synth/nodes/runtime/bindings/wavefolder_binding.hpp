// The Wavefolder processor: the anti-aliased triangle fold.
#pragma once

#include "core/base/bounds.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/wavefolder/wavefolder.hpp"

namespace veltrane::synth {

// Connects the wavefolder kernel to the dispatch, with the input and control counts it needs
// declared up front. Reset and a note start that asks for it go through the same restart.
template <>
struct ProcessorBinding<ProcessorKind::Wavefolder> : PresentProcessor {
  using State = WavefolderState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice, kWavefolderInputs,
                                       kWavefolderControls};
  static State build(const StateBuildContext& context) { return wavefolder_new(context.controls); }
  static void step(State& state, const KernelArgs& args) {
    // A Slice kernel's output length is not covered by the dispatch's own requirement check, so it
    // is checked here.
    base::require_length(args.outputs.size(), kWavefolderOutputs);
    wavefolder_step(state, args.inputs, args.controls, args.outputs);
  }
  static void reset(State& state, const NodeEventContext&) { wavefolder_restart(state); }
  // "Reset folding history on note" is control 6.
  static void start_note(State& state, const NodeEventContext& context) {
    // Without a recurrence the plain values are read instead, and must then number at least seven.
    const float target =
        context.controls != nullptr ? control_target_f32(*context.controls, 6) : context.values[6];
    if (wavefolder_restarts_on_note(target)) wavefolder_restart(state);
  }
};

}  // namespace veltrane::synth
