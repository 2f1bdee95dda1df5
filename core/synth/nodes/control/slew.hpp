// The slew limiter node: a rise/fall follower driven by the node's target
// input, with reset, bypass and hold gates, rate offsets from inputs and a
// gain and offset on the output. Binary32 and binary64 kernels; coefficients
// are recomputed only when a setting changes. Nothing here allocates.
#pragma once

#include <cstddef>
#include <span>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/performance/rise_fall_follower.hpp"

namespace veltrane::synth {

// Controls: rise, fall, reset value, "Reset on note", output gain, output
// offset. Inputs: target, reset, bypass, hold, rise_offset, fall_offset.
// Outputs: value, raw, rising, falling, moving.
inline constexpr std::size_t kSlewControls = 6;
inline constexpr std::size_t kSlewInputs = 6;
inline constexpr std::size_t kSlewOutputs = 5;

struct SlewState {
  RiseFallFollower follower;
};

// At the voice's internal rate, from controls 0 to 2; starts at the reset
// value.
SlewState slew_new(float rate, SlewMode mode, std::span<const float> controls);

// One sample. The binary64 forms take binary64 inputs with the node's
// binary64 controls, or with its binary32 ones when it has no others.
void slew_step(SlewState& state, std::span<const float> inputs, std::span<const float> controls,
               std::span<float> outputs);
void slew_step(SlewState& state, std::span<const double> inputs, std::span<const double> controls,
               std::span<double> outputs);
void slew_step(SlewState& state, std::span<const double> inputs, std::span<const float> controls,
               std::span<double> outputs);

// Voice reset, and note start when "Reset on note" (control 3) is high:
// retunes from controls 0 to 2 without the input offsets and jumps to the
// reset value.
void slew_restart(SlewState& state, std::span<const float> controls);
void slew_restart(SlewState& state, std::span<const double> controls);

inline bool slew_restarts_on_note(float reset_on_note_target) noexcept {
  return reset_on_note_target >= 0.5f;
}

}  // namespace veltrane::synth
