/*
 * Plays the current step's pitch and moves the step index by one of two paths: rising edges when
 * clocked, otherwise a phase that adds the rate control each sample and steps on reaching the
 * sample rate. With the enable input low, both paths are skipped and the state holds, apart from
 * the wrap of the index.
 */
#include "core/synth/nodes/sequencer/step_sequencer.hpp"

#include "core/base/numeric.hpp"
#include "core/synth/nodes/control/kernel_bounds.hpp"

namespace veltrane::synth {
namespace {

// The step count as the controls give it, saturating. A count that reads 0
// (a modulated sum that went NaN) plays as one step rather than dividing by
// zero.
std::uint64_t step_count_of(float control) noexcept {
  const std::uint64_t count = base::saturating_cast<std::uint64_t>(control);
  return count == 0 ? 1 : count;
}

}  // namespace

std::array<float, 2> step_sequencer_step(StepSequencerState& state, std::span<const float> inputs,
                                         std::span<const float> controls, bool clocked,
                                         float rate) {
  require_node_slots(inputs.size(), kStepSequencerInputs, "inputs");
  require_node_slots(controls.size(), kStepSequencerFirstPitchControl, "controls");
  const std::uint64_t count = step_count_of(controls[1]);
  // Brings the index back in range when the step count has dropped: index 5 with 4 steps becomes
  // 1.
  state.index %= count;
  const auto pitch = [&] {
    require_node_slots(controls.size(), kStepSequencerFirstPitchControl + state.index + 1,
                       "controls");
    return controls[kStepSequencerFirstPitchControl + state.index];
  };
  if (!(inputs[1] >= 0.5f)) return {pitch(), 0.0f};

  const std::uint64_t next = state.index + 1 >= count ? 0 : state.index + 1;
  if (clocked) {
    const bool high = inputs[0] >= 0.5f;
    if (high) {
      // The first edge after a restart plays step 0; later ones advance.
      if (!state.clock_high && state.started) state.index = next;
      state.started = true;
    }
    state.clock_high = high;
    return {pitch(), high ? 1.0f : 0.0f};
  }

  const double r = rate;
  const float hz = controls[0];
  // At 48000 and 4 Hz a step lasts 12000 samples, and a fraction of 0.5 opens the gate for 6000.
  const float gate = state.phase < static_cast<double>(controls[2]) * r && hz > 0.0f ? 1.0f : 0.0f;
  const float value = pitch();
  const double increment = static_cast<double>(hz) - state.compensation;
  const double sum = state.phase + increment;
  state.compensation = (sum - state.phase) - increment;
  state.phase = sum;
  if (state.phase >= r) {
    state.phase -= r;
    state.index = next;
  }
  return {value, gate};
}

}  // namespace veltrane::synth
