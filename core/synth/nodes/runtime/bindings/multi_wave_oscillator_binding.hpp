// The MultiWaveOscillator processor: four waveforms of one audible phase
// clocked by a sync clock, source filter from the law byte (1 = Enhanced).
#pragma once

#include "core/synth/nodes/runtime/bindings/sync_oscillator_binding.hpp"

namespace veltrane::synth {

// Adapts the four-waveform oscillator to the dispatch and borrows the external-input test and the
// control lookup of the SyncOscillator binding, so both kinds read the same control indices. build
// makes the state from the descriptor and the authored controls, and step then writes its results
// into the output slice.
template <>
struct ProcessorBinding<ProcessorKind::MultiWaveOscillator> : PresentProcessor {
  using State = MultiWaveOscillatorState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice, kSyncInputs, kSyncControls};
  using Sync = ProcessorBinding<ProcessorKind::SyncOscillator>;
  static State build(const StateBuildContext& context) {
    return multi_wave_oscillator_new(context.rate,
                                     static_cast<SourceFilterLaw>(context.descriptor->law),
                                     context.controls, Sync::external_connected(context));
  }
  static void step(State& state, const KernelArgs& args) {
    multi_wave_step(state, args.inputs, args.controls, args.outputs);
  }
  static void copy(State& to, const State& from) { multi_wave_checkpoint_copy(to, from); }
  static void reset(State& state, const NodeEventContext& context) {
    multi_wave_restart(state, Sync::target(context, kSyncStartPhase),
                       Sync::target(context, kSyncSecondStartPhase));
  }
  static void start_note(State& state, const NodeEventContext& context) {
    // Only the restart control is looked up here. If it asks for a restart, reset looks up both
    // start phases itself, so a restarting note and a plain reset begin from the same phases.
    if (sync_restarts_on_note(Sync::target(context, kSyncRestartOnNote))) reset(state, context);
  }
};

}  // namespace veltrane::synth
