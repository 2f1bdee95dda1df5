// The NativeFmOperator processor: the binary64 FM operator of wide graphs
// on the point phase law or on the reconstructed law, whose boxed plan reads
// the phase-reconstruction tables of the node resources. The binary32
// dispatch refuses it; the wide dispatch runs it natively.
#pragma once

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/fm/fm_operator.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"
#include "core/synth/nodes/wide/wide_kernel_args.hpp"
#include "core/synth/patch/node_spec.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::NativeFmOperator> : PresentProcessor {
  using State = NativeFmOperatorState;
  static constexpr KernelNeeds kKernel{.form = KernelOutputForm::Refused,
                                       .refusal = kNativeFmRefusedText};
  static State build(const StateBuildContext& context) {
    double start = 0.0;
    if (!context.authored_binary64.empty()) {
      base::check_index(kFmStartPhase, context.authored_binary64.size());
      start = context.authored_binary64[kFmStartPhase];
    } else {
      base::check_index(kFmStartPhase, context.controls.size());
      start = static_cast<double>(context.controls[kFmStartPhase]);
    }
    const auto rate = static_cast<float>(context.rate);
    if (!reconstructed(context.descriptor->law)) {
      State state = native_fm_new(rate, start);
      state.law = context.descriptor->law;
      return state;
    }
    if (context.resources == nullptr || !context.resources->phase_tables) {
      base::internal_error("prepared native FM reconstruction plan");
    }
    return native_fm_reconstructed_new(rate, start, context.resources->phase_tables);
  }
  static storage::StorageSize owned_storage(const StateShape& shape) noexcept {
    if (shape.descriptor == nullptr || !reconstructed(shape.descriptor->law)) return {};
    return native_fm_reconstruction_storage();
  }
  // Native in the wide dispatch, on the binary64 controls when the node keeps
  // them.
  static void step_wide(State& state, const WideKernelArgs& args) {
    base::check_index(0, args.outputs.size());
    args.outputs[0] = args.wide_controls.empty()
                          ? native_fm_sample(state, args.inputs, args.controls)
                          : native_fm_sample(state, args.inputs, args.wide_controls);
  }
  static void copy(State& to, const State& from) { native_fm_checkpoint_copy(to, from); }
  static void reset(State& state, const NodeEventContext& context) {
    native_fm_set_phase(state, start_phase(context));
  }
  static void start_note(State& state, const NodeEventContext& context) {
    float restart = 0.0f;
    if (context.controls != nullptr) {
      restart = control_target_f32(*context.controls, kFmRestartOnNote);
    } else {
      base::check_index(kFmRestartOnNote, context.values.size());
      restart = context.values[kFmRestartOnNote];
    }
    if (fm_restarts_on_note(restart)) reset(state, context);
  }

 private:
  static bool reconstructed(std::uint8_t law) noexcept {
    return law == static_cast<std::uint8_t>(PhaseSourceLaw::Reconstructed20);
  }
  // The start phase in the precision the node keeps.
  static double start_phase(const NodeEventContext& context) {
    if (context.controls != nullptr) {
      return control_recurrence_target_value(*context.controls, kFmStartPhase).widened();
    }
    base::check_index(kFmStartPhase, context.values.size());
    return static_cast<double>(context.values[kFmStartPhase]);
  }
};

}  // namespace veltrane::synth
