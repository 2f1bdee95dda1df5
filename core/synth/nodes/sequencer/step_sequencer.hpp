// The step sequencer: up to 32 pitch offsets played in turn, stepped by an
// external clock cable or by its own clock with a gate fraction. Plain state;
// allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veltrane::synth {

// Inputs: clock, enable. Controls: internal clock rate, steps, gate
// fraction, then one pitch offset per step.
inline constexpr std::size_t kStepSequencerInputs = 2;
inline constexpr std::size_t kStepSequencerFirstPitchControl = 3;

struct StepSequencerState {
  // Samples x hertz into the current step, and the running error of its sum.
  double phase = 0.0;
  double compensation = 0.0;
  std::uint64_t index = 0;
  bool clock_high = false;
  bool started = false;
};

// One sample: (pitch, gate). `clocked` tells that the clock input has a
// cable; `rate` is the voice's internal rate. Needs 2 inputs and the current
// step's pitch control.
std::array<float, 2> step_sequencer_step(StepSequencerState& state, std::span<const float> inputs,
                                         std::span<const float> controls, bool clocked, float rate);

// Voice reset and every note start.
inline void step_sequencer_restart(StepSequencerState& state) noexcept { state = {}; }

}  // namespace veltrane::synth
