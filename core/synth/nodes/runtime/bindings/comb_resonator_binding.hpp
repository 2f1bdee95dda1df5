// The CombResonator processor: the tuned feedback comb on its prepared
// delay layout (the construction table checks the layout against the
// node's).
#pragma once

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/nodes/comb/comb_resonator.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

// Builds the comb state from the descriptor's prepared layout and mode, then leaves stepping and
// copying to the comb functions. Reset and a note start that asks for clearing share one private
// clear, so both leave the state alike. The storage report reads the same layout that build
// consumes.
template <>
struct ProcessorBinding<ProcessorKind::CombResonator> : PresentProcessor {
  using State = CombResonatorState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice, kCombInputs, kCombControls};
  static State build(const StateBuildContext& context) {
    // The layout is optional in the descriptor and is dereferenced just below, so its absence has
    // to stop the build here.
    if (!context.descriptor->comb) base::internal_error("prepared comb layout");
    return build_comb_resonator_state(*context.descriptor->comb,
                                      static_cast<CombMode>(context.descriptor->mode));
  }
  static void step(State& state, const KernelArgs& args) {
    comb_resonator_step(state, args.inputs, args.controls, args.outputs);
  }
  static void copy(State& to, const State& from) { comb_resonator_copy(to, from); }
  static void reset(State& state, const NodeEventContext&) { clear(state); }
  // "Clear resonance on note" is control 8.
  static void start_note(State& state, const NodeEventContext& context) {
    float target = 0.0f;
    // A control block, when present, decides by the control's target; otherwise the plain event
    // values do, with the index checked before the read.
    if (context.controls != nullptr) {
      target = control_target_f32(*context.controls, kCombClearOnNote);
    } else {
      base::check_index(kCombClearOnNote, context.values.size());
      target = context.values[kCombClearOnNote];
    }
    if (comb_clears_on_note(target)) clear(state);
  }
  // The history line.
  static storage::StorageSize owned_storage(const StateShape& shape) noexcept {
    if (shape.descriptor == nullptr || !shape.descriptor->comb) return {};
    // The layout's byte count, held in a single allocation.
    return {shape.descriptor->comb->bytes, 1};
  }

 private:
  static void clear(State& state) noexcept {
    comb_resonator_clear(state);
    // Clearing also disarms any pending reset flag, for reset and note start alike.
    state.reset_armed = false;
  }
};

}  // namespace veltrane::synth
