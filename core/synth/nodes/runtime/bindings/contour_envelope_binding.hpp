// The ContourEnvelope processor: the contour engine with its gate latch.
#pragma once

#include "core/synth/nodes/envelope/contour.hpp"
#include "core/synth/nodes/runtime/bindings/input_cables.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::ContourEnvelope> : PresentProcessor {
  using State = ContourEnvelopeState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::OneValue, 1};
  static State build(const StateBuildContext& context) {
    return contour_envelope_new(context.rate, context.controls);
  }
  static float step(State& state, const KernelArgs& args) {
    return contour_envelope_step(state, args.inputs[0], args.controls, args.controls_refreshed);
  }
  static void reset(State& state, const NodeEventContext&) noexcept {
    contour_envelope_reset(state);
  }
  // Without a gate cable the note re-arms the envelope.
  static void start_note(State& state, const NodeEventContext& context) {
    if (input_port_cable_free(*context.node, 0)) contour_envelope_rearm(state, context.values);
  }
};

}  // namespace veltrane::synth
