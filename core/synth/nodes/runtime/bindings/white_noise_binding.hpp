// The WhiteNoise processor: the dispatch's own xorshift generator.
#pragma once

#include "core/synth/nodes/runtime/dispatch/core_kernels.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

// Each step advances the generator kept in the state and scales the sample by control 0. The
// declared minimum of one control covers that index, and reset rewinds the generator to its seed,
// so the same sequence plays again.
template <>
struct ProcessorBinding<ProcessorKind::WhiteNoise> : PresentProcessor {
  using State = WhiteNoiseState;
  static constexpr KernelNeeds kKernel{KernelOutputForm::OneValue, 0, 1};
  static State build(const StateBuildContext& context) noexcept {
    return white_noise_new(context.seed);
  }
  static float step(State& state, const KernelArgs& args) noexcept {
    return white_noise_step(state, args.controls[0]);
  }
  static void reset(State& state, const NodeEventContext&) noexcept { white_noise_reset(state); }
};

}  // namespace veltrane::synth
