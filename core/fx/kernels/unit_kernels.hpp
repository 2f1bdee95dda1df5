// Per-frame and per-edit kernels of the effect units: the expander's gate
// gain computer, the one-pole parameter smoother, the tempo-synced delay
// length and the phaser's sweep extent. Pure functions; none allocates.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/dsp/one_pole_smoother.hpp"

namespace veltrane::fx {

// Filled by the expander unit from its parameters.
struct ExpanderGateSettings {
  double threshold_db = 0.0;
  double hysteresis_db = 0.0;
  double ratio = 1.0;
  double knee_db = 0.0;
  double range_db = 0.0;
  // [0] from the attack time, [1] from the release time.
  std::array<double, 2> coefficients{1.0, 1.0};
  // Hold time plus lookahead, in frames.
  std::uint64_t hold_frames = 0;
};

// Reductions are in dB, positive meaning attenuation.
struct ExpanderGateState {
  std::uint64_t hold_remaining = 0;
  double target_db = 0.0;
  double smoothed_db = 0.0;
  // Set once the level crosses the threshold, cleared when the gate closes.
  bool open = false;
};

// Advances the gate by one frame for a detector level in dB. The gate opens
// at the threshold and closes only once the level has stayed below the
// threshold minus the hysteresis for the hold time.
void expander_gate_step(ExpanderGateState& state, const ExpanderGateSettings& settings,
                        double level_db) noexcept;

// The units glide with the one smoother every gliding parameter uses.
using dsp::one_pole_smoother_step;
using dsp::OnePoleSmoother;

// Steps each smoother of a group once, in order, and returns the new values.
template <std::size_t N>
std::array<double, N> step_smoother_group(std::array<OnePoleSmoother, N>& smoothers) noexcept {
  std::array<double, N> values{};
  for (std::size_t i = 0; i < N; ++i) values[i] = one_pole_smoother_step(smoothers[i]);
  return values;
}

// Delay length in frames: `beats` at `tempo_bpm` (kept within 1..2000 ms)
// when beats is not 0, else the free delay.
double tempo_delay_frames(double free_delay_ms, double beats, double tempo_bpm,
                          double sample_rate) noexcept;

// The phaser's sweep frequency at `position` (-1 .. +1) for a centre, a depth
// and a channel offset in semitones, kept within 25 Hz .. 0.45 x rate.
double phaser_sweep_frequency(double position, double centre_hz, double depth,
                              double offset_semitones, double sample_rate) noexcept;

// One channel's sweep as the phaser page draws it.
struct PhaserSweep {
  double centre_hz = 0.0;
  double depth = 0.0;
  double offset_semitones = 0.0;
  double sample_rate = 0.0;
};

// The sweep frequency at positions -1, 0 and +1: lowest, centre, highest.
std::array<double, 3> phaser_sweep_points(const PhaserSweep& sweep) noexcept;

}  // namespace veltrane::fx
