// The ColoredNoise processor: `colored_noise` (tilt-shelf law) and
// `physical_noise` (law byte 1), with the descriptor's section count.
#pragma once

#include <array>
#include <cstddef>

#include "core/base/bounds.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/noise/colored_noise.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

// Adapts the noise state to the processor table. Note and reset events take their control values
// from the recurrence when the context has one, and otherwise from the plain value slots, whose
// length is checked before they are indexed.
template <>
struct ProcessorBinding<ProcessorKind::ColoredNoise> : PresentProcessor {
  using State = ColoredNoiseState;
  // The step writes into `args.outputs` itself and returns nothing.
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice};

  static State build(const StateBuildContext& context) {
    // Any law byte other than 1 selects the tilt shelf.
    const NoiseSpectrumKind kind =
        context.descriptor->law == 1 ? NoiseSpectrumKind::Physical : NoiseSpectrumKind::TiltShelf;
    return colored_noise_construct(context.rate, context.descriptor->count, context.seed,
                                   context.controls, kind);
  }

  static void step(State& state, const KernelArgs& args) {
    colored_noise_step(state, args.inputs, args.controls, args.outputs);
  }

  static void copy(State& to, const State& from) { colored_noise_copy_from(to, from); }

  static void reset(State& state, const NodeEventContext& context) {
    // Reset needs the whole control set, so the values are gathered into a local array, without
    // allocation.
    const std::array<float, kColoredNoiseControls> controls = targets(context);
    colored_noise_reset(state, controls);
  }

  static void start_note(State& state, const NodeEventContext& context) {
    // Returning inside this branch means `values` is not looked at when a recurrence is given, so
    // it may then be empty.
    if (context.controls != nullptr) {
      colored_noise_note_on(state, control_target_f32(*context.controls, kNoiseRetrigger),
                            control_target_f32(*context.controls, kNoiseRandomSeed));
      return;
    }
    require(context.values.size());
    colored_noise_note_on(state, context.values[kNoiseRetrigger], context.values[kNoiseRandomSeed]);
  }

 private:
  static void require(std::size_t length) { base::require_length(length, kColoredNoiseControls); }

  // The controls' targets (the control slots when no recurrence is given).
  static std::array<float, kColoredNoiseControls> targets(const NodeEventContext& context) {
    std::array<float, kColoredNoiseControls> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (context.controls != nullptr) {
        values[i] = control_target_f32(*context.controls, i);
      } else {
        // The check sits in this branch so that a context with a recurrence is not held to the
        // length of `values`.
        require(context.values.size());
        values[i] = context.values[i];
      }
    }
    return values;
  }
};

}  // namespace veltrane::synth
