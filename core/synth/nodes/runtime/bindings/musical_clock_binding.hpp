// The MusicalClock processor: a phase locked to the voice's musical
// clock; the law byte tells whether its sine and cosine are read.
#pragma once

#include "core/synth/nodes/clock/musical_clock_node.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::MusicalClock> : PresentProcessor {
  using State = MusicalClockNodeState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice};
  static State build(const StateBuildContext& context) noexcept {
    return musical_clock_node_new(context.descriptor->law != 0);
  }
  static void step(State& state, const KernelArgs& args) {
    // A frame without a clock (a node stepped on its own) reads a stopped
    // transport at its start.
    static constexpr VoiceClock kStoppedClock{0, 0.0, 120.0, 48000.0, false};
    const VoiceClock& clock =
        args.frame != nullptr && args.frame->clock != nullptr ? *args.frame->clock : kStoppedClock;
    musical_clock_step(state, clock, args.controls, args.outputs);
  }
  static void reset(State& state, const NodeEventContext&) noexcept {
    musical_clock_restart(state);
  }
};

}  // namespace veltrane::synth
