// The Oscillator processor: the oscillator node in its four variants (the
// descriptor's law byte), waveform from the mode byte. The dispatch checks
// the prelude's input and control counts; the kernel computes the width, the
// tuning and the sample.
#pragma once

#include <cstddef>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/wide/wide_kernel_args.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::Oscillator> : PresentProcessor {
  using State = OscillatorState;
  // Needs its prelude's inputs and controls.
  static constexpr KernelNeeds kKernel{KernelOutputForm::OneValue, kOscillatorMinimumInputs,
                                       kOscillatorMinimumControls};

  static State build(const StateBuildContext& context) {
    const auto variant = static_cast<OscillatorVariant>(context.descriptor->law);
    // A Native64 node keeping binary64 parameters starts from its double.
    double start = at(context.controls, kOscillatorStartPhase);
    if (variant == OscillatorVariant::Native64 && !context.authored_binary64.empty()) {
      start = at(context.authored_binary64, kOscillatorStartPhase);
    }
    return oscillator_construct(context.rate, static_cast<Waveform>(context.descriptor->mode),
                                variant, start);
  }

  static float step(State& state, const KernelArgs& args) {
    return oscillator_step(state, args.inputs, args.controls);
  }

  // Native in the wide dispatch for the binary64 tuning laws, on the binary64
  // controls when the node keeps them.
  static void step_wide(State& state, const WideKernelArgs& args) {
    base::check_index(0, args.outputs.size());
    args.outputs[0] = args.wide_controls.empty()
                          ? oscillator_step_wide(state, args.inputs, args.controls)
                          : oscillator_step_wide(state, args.inputs, args.wide_controls);
  }

  static void copy(State& to, const State& from) {
    base::ensure(to.variant == from.variant,
                 "internal error: entered unreachable code: checkpoint oscillator numerics");
    to = from;
  }

  static void reset(State& state, const NodeEventContext& context) {
    oscillator_reset(state, start_phase(context));
  }

  static void start_note(State& state, const NodeEventContext& context) {
    const float restart = context.controls != nullptr
                              ? control_target_f32(*context.controls, kOscillatorRestartOnNote)
                              : static_cast<float>(at(context.values, kOscillatorRestartOnNote));
    oscillator_note_on(state, start_phase(context), restart);
  }

 private:
  template <class T>
  static double at(std::span<const T> values, std::size_t index) {
    base::check_index(index, values.size());
    return static_cast<double>(values[index]);
  }

  // The target of "Note start phase" in the precision it is stored in.
  static double start_phase(const NodeEventContext& context) {
    if (context.controls != nullptr) {
      return control_recurrence_target_value(*context.controls, kOscillatorStartPhase).widened();
    }
    return at(context.values, kOscillatorStartPhase);
  }
};

}  // namespace veltrane::synth
