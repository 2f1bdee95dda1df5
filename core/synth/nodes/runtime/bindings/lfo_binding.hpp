// The Lfo processor: the LFO on its legacy or accurate phase law, with
// the dispatch's rate prelude before each step.
#pragma once

#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/lfo/lfo.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::Lfo> : PresentProcessor {
  using State = LfoState;
  // Its prelude reads the rate, depth and offset.
  static constexpr KernelNeeds kKernel{KernelOutputForm::OneValue, 0, kLfoOffsetControl + 1};
  // Mode byte = shape, law byte = phase law (0 legacy, else accurate).
  static State build(const StateBuildContext& context) {
    const LfoWaveform waveform =
        context.descriptor->mode == 1 ? LfoWaveform::Triangle : LfoWaveform::Sine;
    const LfoPhaseLaw law =
        context.descriptor->law == 0 ? LfoPhaseLaw::LegacyF32 : LfoPhaseLaw::Accurate;
    const float rate = context.controls.empty() ? 1.0f : context.controls[kLfoRateControl];
    return lfo_new(context.rate, waveform, rate, law);
  }
  static float step(State& state, const KernelArgs& args) {
    lfo_set_frequency(state, lfo_prelude_rate(args.controls[kLfoRateControl]));
    return lfo_step(state) * args.controls[kLfoDepthControl] + args.controls[kLfoOffsetControl];
  }
  static void reset(State& state, const NodeEventContext&) noexcept { lfo_restart(state); }
  static void start_note(State& state, const NodeEventContext& context) {
    const float target = context.controls != nullptr
                             ? control_target_f32(*context.controls, kLfoRestartControl)
                             : context.values[kLfoRestartControl];
    if (lfo_restarts_on_note(target)) lfo_restart(state);
  }
};

}  // namespace veltrane::synth
