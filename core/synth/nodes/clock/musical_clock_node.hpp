// The musical clock node: a phase locked to the host's musical position
// (cycles per quarter note plus an offset), with a pulse, quadrature sine and
// cosine, the quarter-note rate and the transport's playing flag. The base
// phase of a position is cached, so a steady transport costs one product per
// sample. Plain state; allocates nothing.
#pragma once

#include <cstddef>
#include <span>

#include "core/synth/nodes/runtime/dispatch/voice_frame.hpp"

namespace veltrane::synth {

// Controls: cycles per quarter, phase offset, pulse duty. Outputs: phase,
// pulse, sine, cosine, quarter_hz, playing.
inline constexpr std::size_t kMusicalClockControls = 3;
inline constexpr std::size_t kMusicalClockOutputs = 6;
inline constexpr std::size_t kMusicalClockSineOutput = 2;
inline constexpr std::size_t kMusicalClockCosineOutput = 3;

struct MusicalClockPositionCache {
  bool valid = false;
  double quarters = 0.0;
  double cycles_per_quarter = 0.0;
  // frac(quarters x cycles per quarter), from the exact product.
  double base_phase = 0.0;
};

struct MusicalClockNodeState {
  MusicalClockPositionCache cache;
  double phase = 0.0;
  // A cable or modulation reads the sine or cosine, so the kernel writes them.
  bool quadrature_used = false;
};

inline MusicalClockNodeState musical_clock_node_new(bool quadrature_used) noexcept {
  MusicalClockNodeState state;
  state.quadrature_used = quadrature_used;
  return state;
}

// frac(q x c) where q x c is taken exactly (its rounding error by fma), in
// [0, 1).
double musical_clock_base_phase(double quarters, double cycles_per_quarter) noexcept;

// One sample against the voice's clock. Needs 3 controls and 6 outputs.
void musical_clock_step(MusicalClockNodeState& state, const VoiceClock& clock,
                        std::span<const float> controls, std::span<float> outputs);

// Reset clears the position cache.
inline void musical_clock_restart(MusicalClockNodeState& state) noexcept {
  state.cache = MusicalClockPositionCache{};
}

// sin and cos of 2 pi phase, rounded to binary32: what the quadrature
// outputs hold, also for a probe of a clock whose kernel skips them.
float musical_clock_sine(double phase) noexcept;
float musical_clock_cosine(double phase) noexcept;

}  // namespace veltrane::synth
