// The FM operator node: a sine whose phase advances by the tuned, signed
// frequency (through-zero linear FM) and is offset by the phase-modulation
// input in radians. A binary32 form for single-precision graphs and a native
// binary64 form for wide graphs, each on the point phase law (plain phase
// accumulation) or on the "reconstructed20" law (the anti-aliased reading of
// core/synth/phase, which keeps a plan of its own). Building a reconstructed
// state allocates; stepping, resets and copies do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/storage/storage_size.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/phase/phase_source_plan.hpp"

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
  // The reconstructed law's plan in a block of its own; null on the point law.
  std::unique_ptr<ReconstructedPhaseSourcePlan> reconstructed;
};

// The native operator keeps its reconstruction boxed, so that the point
// form's record stays small.
struct NativeFmReconstruction {
  std::unique_ptr<ReconstructedPhaseSourcePlan> plan;
};

struct NativeFmOperatorState {
  // The phase source law the program bound.
  std::uint8_t law = 0;
  double phase = 0.0;
  TuningCacheF64 tuning;
  float rate = 48000.0f;
  // Present exactly when `law` is the reconstructed one.
  std::unique_ptr<NativeFmReconstruction> reconstructed;
};

// What a reconstructed state allocates beyond its record: the plan's block
// and its decimator history (binary32), and the box as well (native).
storage::StorageSize fm_reconstruction_storage() noexcept;
storage::StorageSize native_fm_reconstruction_storage() noexcept;

// The note start phase: non-finite reads as 0, the rest wraps into [0, 1).
double fm_start_phase(double start) noexcept;

FmOperatorState fm_source_new(float rate, double start_phase) noexcept;
NativeFmOperatorState native_fm_new(float rate, double start_phase) noexcept;

// The reconstructed forms, each plan taking its own references on the
// program's tables. Control side.
FmOperatorState fm_reconstructed_source_new(float rate, double start_phase,
                                            const PhaseTablesRef& tables);
NativeFmOperatorState native_fm_reconstructed_new(float rate, double start_phase,
                                                  const PhaseTablesRef& tables);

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

// Voice reset and restarting note starts: the phase returns to the start;
// a reconstructed plan also forgets its window and decimator history.
void phase_source_set_phase(FmOperatorState& state, double start_phase) noexcept;
void native_fm_set_phase(NativeFmOperatorState& state, double start_phase) noexcept;

// Checkpoint copies into the destination's own blocks. Both sides must run
// the same law ("internal error: entered unreachable code: checkpoint
// construction source law" for the binary32 operator, "... checkpoint
// program binds native FM source law" for the native one).
void fm_checkpoint_copy(FmOperatorState& to, const FmOperatorState& from);
void native_fm_checkpoint_copy(NativeFmOperatorState& to, const NativeFmOperatorState& from);

inline bool fm_restarts_on_note(float target) noexcept { return target >= 0.5f; }

}  // namespace veltrane::synth
