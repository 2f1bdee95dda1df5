// The FmOperator processor: the binary32 FM operator on the point phase
// law or on the reconstructed law, whose plan reads the phase-reconstruction
// tables of the node resources.
#pragma once

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/fm/fm_operator.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"
#include "core/synth/patch/node_spec.hpp"

namespace veltrane::synth {

// Chooses between two phase laws at build, after which both share one state type and one step
// function. Only the reconstructed law needs the shared phase tables and reports owned storage.
// Reset sets the phase from the start-phase control, and a note start reuses reset when the
// restart control asks for it.
template <>
struct ProcessorBinding<ProcessorKind::FmOperator> : PresentProcessor {
  using State = FmOperatorState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::OneValue, kFmInputs, kFmControls};
  static State build(const StateBuildContext& context) {
    // Checked ahead of the law test because both laws read the start phase from the controls.
    base::check_index(kFmStartPhase, context.controls.size());
    const auto rate = static_cast<float>(context.rate);
    const auto start = static_cast<double>(context.controls[kFmStartPhase]);
    // The point law returns before the resources are examined, so it builds even when they are
    // null or hold no tables.
    if (!reconstructed(context.descriptor->law)) return fm_source_new(rate, start);
    if (context.resources == nullptr || !context.resources->phase_tables) {
      base::internal_error("prepared reconstructed phase source plan");
    }
    return fm_reconstructed_source_new(rate, start, context.resources->phase_tables);
  }
  static float step(State& state, const KernelArgs& args) {
    return fm_source_sample(state, args.inputs, args.controls);
  }
  static void copy(State& to, const State& from) { fm_checkpoint_copy(to, from); }
  static storage::StorageSize owned_storage(const StateShape& shape) noexcept {
    // A null descriptor or the point law reports empty storage, matching build, which hands tables
    // only to the reconstructed source.
    if (shape.descriptor == nullptr || !reconstructed(shape.descriptor->law)) return {};
    return fm_reconstruction_storage();
  }
  static void reset(State& state, const NodeEventContext& context) {
    // Only the phase is set here; the source built earlier, with its law, stays in place.
    phase_source_set_phase(state, start_phase(context));
  }
  static void start_note(State& state, const NodeEventContext& context) {
    if (fm_restarts_on_note(target(context, kFmRestartOnNote))) reset(state, context);
  }

 private:
  static bool reconstructed(std::uint8_t law) noexcept {
    // The descriptor stores the law as a raw byte, so the enum value is cast down for the
    // comparison.
    return law == static_cast<std::uint8_t>(PhaseSourceLaw::Reconstructed20);
  }
  static float target(const NodeEventContext& context, std::size_t index) {
    // The control block's target takes precedence; the event values are the bounds-checked
    // fallback.
    if (context.controls != nullptr) return control_target_f32(*context.controls, index);
    base::check_index(index, context.values.size());
    return context.values[index];
  }
  static double start_phase(const NodeEventContext& context) {
    if (context.controls != nullptr) {
      return static_cast<double>(control_target_f32(*context.controls, kFmStartPhase));
    }
    // Controls are null on this path, so target reads the event values.
    return static_cast<double>(target(context, kFmStartPhase));
  }
};

}  // namespace veltrane::synth
