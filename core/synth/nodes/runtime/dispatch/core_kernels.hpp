// The three processors whose kernels live in the dispatch itself: white
// noise, sample-and-hold and the unit delay's held value. Plain values;
// audio-thread safe.
#pragma once

#include <cstdint>

namespace veltrane::synth {

struct WhiteNoiseState {
  std::uint32_t seed = 1;
  // Never 0: the seed is odd and the xorshift keeps a non-zero state non-zero.
  std::uint32_t generator = 1;
};

struct SampleHoldState {
  float held = 0.0f;
  bool trigger_high = false;
};

struct UnitDelayState {
  float held = 0.0f;
};

inline WhiteNoiseState white_noise_new(std::uint32_t seed) noexcept { return {seed, seed}; }
inline void white_noise_reset(WhiteNoiseState& state) noexcept { state.generator = state.seed; }

// One uniform sample on -1..1 times `level`, from a 32-bit xorshift.
inline float white_noise_step(WhiteNoiseState& state, float level) noexcept {
  std::uint32_t x = state.generator;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state.generator = x;
  const float uniform = static_cast<float>(x >> 8) * 0x1p-23f - 1.0f;
  return uniform * level;
}

// Samples `value` on the rising crossing of 0.5 by `trigger` only; a trigger
// that stays high holds.
inline float sample_hold_step(SampleHoldState& state, float value, float trigger) noexcept {
  const bool high = trigger >= 0.5f;
  if (high && !state.trigger_high) state.held = value;
  state.trigger_high = high;
  return state.held;
}

// The value stored for the next sub-sample: 0 when not finite, else within
// -1e6..=1e6.
float unit_delay_store_value(float input) noexcept;

}  // namespace veltrane::synth
