// The rise/fall follower: moves a value towards a target at separate rising
// and falling speeds, either at a fixed rate (units per second) or with a
// time constant (milliseconds). Slew limiters and the monophonic pitch glide
// are built on it. Construction and retuning compute coefficients (an
// exponential per changed setting); stepping is cheap. All of it allocates
// nothing and may run on the audio thread.
#pragma once

#include "core/synth/kinds/node_kind.hpp"

namespace veltrane::synth {

struct RiseFallFollower {
  double rise_coefficient = 0.0;
  float rise = 0.0f;
  double fall_coefficient = 0.0;
  float fall = 0.0f;
  double rate = 48000.0;
  double value = 0.0;
  // Rounding error of the last linear step, fed back so that many small
  // steps land exactly where their sum says.
  double compensation = 0.0;
  float reset_value = 0.0f;
  SlewMode mode = SlewMode::Linear;
  bool reset_latch = false;
};

struct FollowerStep {
  double value = 0.0;
  double delta = 0.0;
};

// Settings are sanitised: linear rates to 0..=1e9 (24 and 36 when not
// finite), exponential times to 0.01..=60000 ms (120 and 250), the reset value
// to -1e6..=1e6 (0). The rate is clamped to 1..=1536000 Hz (48000 when not
// finite). The follower starts at its reset value.
RiseFallFollower rise_fall_follower_new(float sample_rate, SlewMode mode, float rise, float fall,
                                        float reset_value) noexcept;

// Recomputes only the coefficients whose setting changed; a mode change
// recomputes both and drops the carried rounding error.
void rise_fall_follower_retune(RiseFallFollower& follower, SlewMode mode, float rise, float fall,
                               float reset_value) noexcept;

// One step towards `target`. A rising `reset` edge jumps to the reset value;
// `bypass` takes the target at once; `hold` keeps the value.
FollowerStep rise_fall_follower_next(RiseFallFollower& follower, double target, bool reset,
                                     bool hold, bool bypass) noexcept;

// Puts the follower at `value` at once, dropping the carried rounding error.
void rise_fall_follower_set(RiseFallFollower& follower, double value) noexcept;

}  // namespace veltrane::synth
