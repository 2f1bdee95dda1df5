// The Utility processor: performance, mixer, vca, math, constant and
// output nodes.
#pragma once

#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/utility/utility.hpp"
#include "core/synth/nodes/wide/wide_kernel_args.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::Utility> : PresentProcessor {
  using State = UtilityState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice};
  // The descriptor's mode is the sub-kind, its law the math operation.
  static State build(const StateBuildContext& context) {
    return utility_new(static_cast<UtilitySubKind>(context.descriptor->mode),
                       static_cast<MathOperation>(context.descriptor->law), context.controls);
  }
  static void step(State& state, const KernelArgs& args) {
    // Only the performance node reads the frame's signals.
    PerformanceSignals<float> signals;
    if (const VoiceFrameInputs* frame = args.frame;
        frame != nullptr && state.kind == UtilitySubKind::Performance) {
      signals = {frame->frequency, frame->note,     frame->gate,     frame->velocity,
                 frame->signal_1,  frame->signal_2, frame->signal_0, frame->signal_3};
    }
    utility_step(state, args.inputs, args.controls, signals, args.outputs);
  }
  // The admitted step: the same outputs, each sanitised before it is stored,
  // so the dispatch does not read them back.
  static void step_sanitized(State& state, const KernelArgs& args) {
    PerformanceSignals<float> signals;
    if (const VoiceFrameInputs* frame = args.frame;
        frame != nullptr && state.kind == UtilitySubKind::Performance) {
      signals = {frame->frequency, frame->note,     frame->gate,     frame->velocity,
                 frame->signal_1,  frame->signal_2, frame->signal_0, frame->signal_3};
    }
    utility_step_sanitized(state, args.inputs, args.controls, signals, args.outputs);
  }
  // Native in the wide dispatch, with the binary64 frame.
  static void step_wide(State& state, const WideKernelArgs& args) {
    PerformanceSignals<double> signals;
    if (const WideFrameInputs* frame = args.frame) {
      signals = {frame->frequency, frame->note,     frame->gate,     frame->velocity,
                 frame->signal_1,  frame->signal_2, frame->signal_0, frame->signal_3};
    }
    if (!args.wide_controls.empty()) {
      utility_step(state, args.inputs, args.wide_controls, signals, args.outputs);
    } else {
      utility_step(state, args.inputs, args.controls, signals, args.outputs);
    }
  }
  static void copy(State& to, const State& from) { copy_utility_from(to, from); }
  // The kernel writes this many leading output slots in full and reads none.
  static constexpr std::size_t written_outputs(const State& state) noexcept {
    switch (state.kind) {
      case UtilitySubKind::Performance:
        return 8;
      case UtilitySubKind::Output:
        return 2;
      default:
        return 1;
    }
  }
};

}  // namespace veltrane::synth
