// Processor kind 5, FmOperator: the binary32 FM operator on the point phase
// law. The reconstructed law reads tables the node resources do not hold
// yet, so programs using it are reported missing before anything is built.
#pragma once

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/fm/fm_operator.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/patch/node_spec.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::FmOperator> : PresentProcessor {
  using State = FmOperatorState;
  static State build(const StateBuildContext& context) {
    if (context.descriptor->law != static_cast<std::uint8_t>(PhaseSourceLaw::LegacyPoint)) {
      base::internal_error("prepared reconstructed phase source plan");
    }
    base::check_index(kFmStartPhase, context.controls.size());
    return fm_source_new(static_cast<float>(context.rate),
                         static_cast<double>(context.controls[kFmStartPhase]));
  }
  static float step(State& state, const KernelArgs& args) {
    return fm_source_sample(state, args.inputs, args.controls);
  }
  static void reset(State& state, const NodeEventContext& context) {
    phase_source_set_phase(state, start_phase(context));
  }
  static void start_note(State& state, const NodeEventContext& context) {
    if (fm_restarts_on_note(target(context, kFmRestartOnNote))) reset(state, context);
  }

 private:
  static float target(const NodeEventContext& context, std::size_t index) {
    if (context.controls != nullptr) return control_target_f32(*context.controls, index);
    base::check_index(index, context.values.size());
    return context.values[index];
  }
  static double start_phase(const NodeEventContext& context) {
    if (context.controls != nullptr) {
      return static_cast<double>(control_target_f32(*context.controls, kFmStartPhase));
    }
    return static_cast<double>(target(context, kFmStartPhase));
  }
};

}  // namespace veltrane::synth
