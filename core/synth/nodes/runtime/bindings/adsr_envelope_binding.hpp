// The AdsrEnvelope processor: the envelope node on the voice envelope
// law, binary64 when the node asks for the accurate law.
#pragma once

#include "core/synth/nodes/envelope/envelope_node.hpp"
#include "core/synth/nodes/runtime/bindings/input_cables.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/patch/node_spec.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::AdsrEnvelope> : PresentProcessor {
  using State = EnvelopeNodeState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::OneValue, 1};
  static State build(const StateBuildContext& context) {
    const bool accurate =
        context.descriptor->law == static_cast<std::uint8_t>(RecurrenceLaw::Accurate);
    return new_envelope_node_state(static_cast<float>(context.rate), context.controls, accurate);
  }
  static float step(State& state, const KernelArgs& args) {
    return envelope_gate_edge_update(state, args.inputs[0], args.controls, args.modulated);
  }
  static void copy(State& to, const State& from) { copy_envelope_node(to, from); }
  static void reset(State& state, const NodeEventContext&) noexcept { reset_envelope_node(state); }
  // Without a gate cable the note is the gate.
  static void start_note(State& state, const NodeEventContext& context) {
    if (input_port_cable_free(*context.node, 0)) start_note_envelope_node(state);
  }
};

}  // namespace veltrane::synth
