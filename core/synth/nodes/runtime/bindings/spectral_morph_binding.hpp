// The SpectralMorph processor: sine partials read from one of the
// program's prepared spectra, scanned between its frames.
#pragma once

#include "core/base/bounds.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/partials/partials.hpp"
#include "core/synth/nodes/runtime/bindings/input_cables.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

// Plays one of the program's prepared spectra as a bank of partials and returns one value per
// step. build picks the spectrum by the descriptor's resource index and sizes the bank by its
// count, the same count that owned_storage reports from. Reset needs only the start phase, while a
// note start decides separately about phases and envelopes.
template <>
struct ProcessorBinding<ProcessorKind::SpectralMorph> : PresentProcessor {
  using State = SpectralMorphState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::OneValue};
  static State build(const StateBuildContext& context) {
    const auto& spectra = context.program->sources.spectra;
    // The index comes from the descriptor, so it is checked before it subscripts the spectra.
    base::check_index(context.descriptor->resource, spectra.size());
    return spectral_morph_new(spectra[context.descriptor->resource], context.descriptor->count,
                              context.rate, context.controls,
                              static_cast<SpectralInterpolation>(context.descriptor->mode));
  }
  static float step(State& state, const KernelArgs& args) {
    // The refresh flag goes along with the controls, so the kernel can tell whether they were
    // refreshed.
    return spectral_morph_step(state, args.inputs, args.controls, args.controls_refreshed);
  }
  static void copy(State& to, const State& from) { spectral_morph_copy(to, from); }
  static void reset(State& state, const NodeEventContext& context) {
    spectral_morph_reset(state, target(context, kPartialsStartPhase));
  }
  // The phases restart with the restart control; the envelopes re-arm unless
  // a cable drives their gate.
  static void start_note(State& state, const NodeEventContext& context) {
    // The restart control is a switch with its threshold at 0.5: a target of 0.5 restarts the
    // phases, 0.49 does not. The gate test is a separate argument, so either action can happen
    // without the other.
    spectral_morph_start_note(state, context.values, target(context, kPartialsStartPhase),
                              target(context, kPartialsRestartOnNote) >= 0.5f,
                              input_port_cable_free(*context.node, kPartialsGateInput));
  }
  static storage::StorageSize owned_storage(const StateShape& shape) noexcept {
    // A shape without a descriptor has no count to size the bank from and reports no storage.
    if (shape.descriptor == nullptr) return {};
    return partial_bank_owned_storage(shape.descriptor->count);
  }

 private:
  static float target(const NodeEventContext& context, std::size_t index) {
    if (context.controls != nullptr) return control_target_f32(*context.controls, index);
    base::check_index(index, context.values.size());
    return context.values[index];
  }
};

}  // namespace veltrane::synth
