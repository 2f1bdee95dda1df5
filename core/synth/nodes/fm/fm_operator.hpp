// The FM operator node on the point phase law: a sine whose phase advances by
// the tuned, signed frequency (through-zero linear FM) and is offset by the
// phase-modulation input in radians. A binary32 form for single-precision
// graphs and a native binary64 form for wide graphs. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/synth/nodes/oscillator/oscillator.hpp"

namespace veltrane::synth {

// Controls: 0 frequency ratio, 1 transpose, 2 fine tune, 3 level, 4 phase
// modulation index, 5 note start phase, 6 restart phase on note. Inputs:
// frequency, transpose, linear_fm, phase_modulation. One output.
inline constexpr std::size_t kFmControls = 7;
inline constexpr std::size_t kFmInputs = 4;
inline constexpr std::size_t kFmLevel = 3;
inline constexpr std::size_t kFmIndex = 4;
inline constexpr std::size_t kFmStartPhase = 5;
inline constexpr std::size_t kFmRestartOnNote = 6;

struct FmOperatorState {
  double phase = 0.0;
  TuningCacheF32 tuning;
  float rate = 48000.0f;
};

struct NativeFmOperatorState {
  // The phase source law the program bound (only the point law is built).
  std::uint8_t law = 0;
  double phase = 0.0;
  TuningCacheF64 tuning;
  float rate = 48000.0f;
};

// The note start phase: non-finite reads as 0, the rest wraps into [0, 1).
double fm_start_phase(double start) noexcept;

FmOperatorState fm_source_new(float rate, double start_phase) noexcept;
NativeFmOperatorState native_fm_new(float rate, double start_phase) noexcept;

// One binary32 sample. The tuned frequency is clamped to ±0.45 of the rate;
// a non-finite one reads as 0 Hz so the phase stays finite.
float fm_source_sample(FmOperatorState& state, std::span<const float> inputs,
                       std::span<const float> controls);

// One native sample; a non-finite tuned frequency reads as 440 Hz. The
// controls are the node's binary64 ones, or its binary32 ones widened.
double native_fm_sample(NativeFmOperatorState& state, std::span<const double> inputs,
                        std::span<const double> controls);
double native_fm_sample(NativeFmOperatorState& state, std::span<const double> inputs,
                        std::span<const float> controls);

// Voice reset and restarting note starts: the phase returns to the start.
void phase_source_set_phase(FmOperatorState& state, double start_phase) noexcept;
void native_fm_set_phase(NativeFmOperatorState& state, double start_phase) noexcept;

// Checkpoint copy: both sides must run the same law ("internal error:
// entered unreachable code: checkpoint program binds native FM source law").
void native_fm_checkpoint_copy(NativeFmOperatorState& to, const NativeFmOperatorState& from);

inline bool fm_restarts_on_note(float target) noexcept { return target >= 0.5f; }

}  // namespace veltrane::synth
