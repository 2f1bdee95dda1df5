// The Unison processor: the stack of PolyBLEP oscillators, oscillator
// count from the count byte, waveform from the mode byte. Its entries live in
// their own allocation.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "core/base/bounds.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/unison/unison.hpp"

namespace veltrane::synth {

// Drives a stack of detuned-style oscillator voices whose number comes from the descriptor's
// count. build creates the voices and owned_storage reports the bytes they take from that same
// count. Reset and a restarting note both end in restart, which gathers the control targets into a
// local array and hands them to the kernel in one span.
template <>
struct ProcessorBinding<ProcessorKind::Unison> : PresentProcessor {
  using State = UnisonBank;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice, kUnisonInputs,
                                       kUnisonFixedControls};
  static State build(const StateBuildContext& context) {
    return unison_new(context.rate, static_cast<Waveform>(context.descriptor->mode),
                      context.descriptor->count, context.controls);
  }
  static void step(State& state, const KernelArgs& args) {
    unison_step(state, args.inputs, args.controls, args.outputs);
  }
  static void copy(State& to, const State& from) { unison_checkpoint_copy(to, from); }
  static void reset(State& state, const NodeEventContext& context) { restart(state, context); }
  static void start_note(State& state, const NodeEventContext& context) {
    if (unison_restarts_on_note(target(context, kUnisonRestartOnNote))) restart(state, context);
  }
  static storage::StorageSize owned_storage(const StateShape& shape) noexcept {
    // A missing descriptor or a count of 0 means there are no voices, so no storage is reported.
    if (shape.descriptor == nullptr || shape.descriptor->count == 0) return {};
    return {shape.descriptor->count * sizeof(UnisonVoice), 1};
  }

 private:
  static float target(const NodeEventContext& context, std::size_t index) {
    if (context.controls != nullptr) return control_target_f32(*context.controls, index);
    return index < context.values.size() ? context.values[index] : 0.0f;
  }
  // The restart reads the start phase, the span and each restart offset.
  static void restart(State& state, const NodeEventContext& context) {
    // The array is sized for the largest stack, so gathering targets needs no heap allocation; the
    // state must not hold more than kUnisonMaximumOscillators voices.
    std::array<float,
               kUnisonFixedControls + kUnisonControlsPerOscillator * kUnisonMaximumOscillators>
        targets{};
    // Only controls of existing voices are gathered: with 3 voices the count is the fixed controls
    // plus three per-oscillator groups, and the span below ends there.
    const std::size_t count =
        kUnisonFixedControls + kUnisonControlsPerOscillator * state.voices.size();
    for (std::size_t i = 0; i < count; ++i) targets[i] = target_or_default(context, i);
    unison_restart_on_note(state, std::span<const float>(targets.data(), count));
  }
  static float target_or_default(const NodeEventContext& context, std::size_t index) {
    if (context.controls != nullptr) {
      // A control beyond the end of the set reads as 0 here, so a short control list still gives
      // the restart a full set of targets.
      if (index >= context.controls->values.size()) return 0.0f;
      return control_target_f32(*context.controls, index);
    }
    return index < context.values.size() ? context.values[index] : 0.0f;
  }
};

}  // namespace veltrane::synth
