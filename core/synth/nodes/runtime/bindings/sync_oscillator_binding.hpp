// The SyncOscillator processor: the hard-sync pair, waveform from the
// mode byte, source filter from the law byte (1 = Enhanced).
#pragma once

#include <cstddef>

#include "core/base/bounds.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/sync/sync_oscillator.hpp"

namespace veltrane::synth {

// Binds the hard-sync oscillator pair to the dispatch. build fixes the waveform, the source filter
// and whether an external sync input is connected; step then needs only signals and controls.
// Reset and note start share one restart path that takes both start phases from the controls. The
// two lookup helpers are public because the MultiWaveOscillator binding calls them too.
template <>
struct ProcessorBinding<ProcessorKind::SyncOscillator> : PresentProcessor {
  using State = SyncOscillatorState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice, kSyncInputs, kSyncControls};
  static State build(const StateBuildContext& context) {
    return sync_oscillator_new(context.rate, static_cast<Waveform>(context.descriptor->mode),
                               static_cast<SourceFilterLaw>(context.descriptor->law),
                               context.controls, external_connected(context));
  }
  static void step(State& state, const KernelArgs& args) {
    sync_oscillator_step(state, args.inputs, args.controls, args.outputs);
  }
  // Checkpoints go through the kernel's own copy function instead of plain assignment.
  static void copy(State& to, const State& from) { sync_state_checkpoint_copy(to, from); }
  static void reset(State& state, const NodeEventContext& context) {
    sync_oscillator_restart(state, target(context, kSyncStartPhase),
                            target(context, kSyncSecondStartPhase));
  }
  static void start_note(State& state, const NodeEventContext& context) {
    if (sync_restarts_on_note(target(context, kSyncRestartOnNote))) reset(state, context);
  }

  // The size test comes first, so a connection list too short to reach the external input, or an
  // empty one, counts as not connected and is never read out of range.
  static bool external_connected(const StateBuildContext& context) {
    return kSyncExternalInput < context.connected.size() && context.connected[kSyncExternalInput];
  }
  // With a control set the result is the control's target; without one it is the event's plain
  // value, read only after a bounds check.
  static float target(const NodeEventContext& context, std::size_t index) {
    if (context.controls != nullptr) return control_target_f32(*context.controls, index);
    base::check_index(index, context.values.size());
    return context.values[index];
  }
};

}  // namespace veltrane::synth
