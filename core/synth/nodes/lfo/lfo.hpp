// The LFO node: a sine or triangle at 0..40 Hz on one of two phase laws, the
// single-precision phase and increment of the original voice, or the
// double-double accumulator of the oscillators, which never drifts. Plain
// state; allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "core/synth/nodes/oscillator/phase_accumulator.hpp"

namespace veltrane::synth {

enum class LfoWaveform : std::uint8_t { Sine = 0, Triangle = 1 };

// The node's `lfo_phase_law` as its descriptor carries it.
enum class LfoPhaseLaw : std::uint8_t { LegacyF32 = 0, Accurate = 1 };

// Controls: rate, depth, offset, "Restart on note".
inline constexpr std::size_t kLfoRateControl = 0;
inline constexpr std::size_t kLfoDepthControl = 1;
inline constexpr std::size_t kLfoOffsetControl = 2;
inline constexpr std::size_t kLfoRestartControl = 3;

struct LfoLegacyPhase {
  float rate = 48000.0f;
  // Within [0, 1).
  float phase = 0.0f;
  // Cycles per sample: `frequency` / `rate`.
  float increment = 0.0f;
  // The rate in hertz the increment was last worked out from; a write of the
  // same bits leaves the increment as it is.
  float frequency = 0.0f;
};

struct LfoAccuratePhase {
  // Period = the rate, so one hertz advances the sum by exactly 1.
  PhaseAccumulator64 accumulator;
  float frequency = 0.0f;
};

struct LfoState {
  std::variant<LfoLegacyPhase, LfoAccuratePhase> phase;
  LfoWaveform waveform = LfoWaveform::Sine;
};

// The rate the state runs at: the voice rate, at least 8000 Hz (8000 when
// not finite).
double lfo_state_rate(double voice_rate) noexcept;

// `rate_control` is control 0 (1 Hz when not finite, else within 0..=40).
LfoState lfo_new(double voice_rate, LfoWaveform waveform, float rate_control, LfoPhaseLaw law);

// The per-sample rate write made before each step: the legacy law's
// increment becomes rate / its sample rate, the accurate law's frequency the
// rate.
void lfo_set_frequency(LfoState& state, float hz) noexcept;

// One sample of the waveform, then the phase moves on.
float lfo_step(LfoState& state);
// Several LFOs' steps (distinct states) in one call: lane j's frequency set
// to `hz[j]`, then its `lfo_step` into `values[j]`, each bit for bit the
// single calls'; the accurate law's sines are taken in one block.
void lfo_step_lanes(LfoState* const* states, const float* hz, std::size_t count, float* values);

// Phase back to 0 (voice reset; note start when "Restart on note" is high).
void lfo_restart(LfoState& state) noexcept;

inline bool lfo_restarts_on_note(float restart_target) noexcept { return restart_target >= 0.5f; }

}  // namespace veltrane::synth
