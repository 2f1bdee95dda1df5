// The `sync_oscillator` node (a leading oscillator that keeps time and a
// heard following one, synced at the exact event fraction) and the
// `multi_wave_oscillator` node (one heard phase driving the four classic
// waveforms, each through its own source filter, clocked by a sync clock).
// Both share the edge detectors, the reset input and the law inputs; they
// differ in which pitch leads and in what they output.
//
// Plain state and functions; nothing allocates; audio-thread safe.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/nodes/sync/sync_laws.hpp"

namespace veltrane::synth {

// Controls, 15: 0 frequency ratio, 1 transpose, 2 fine tune, 3 level, 4
// pulse width, 5 note start phase, 6 restart on note, 7-9 the second pitch
// (ratio, transpose, fine), 10 its start phase, 11 sync mode, 12 target, 13
// soft pull, 14 phase modulation index. Inputs, 12: 0 frequency, 1
// transpose, 2 linear FM, 3 pulse width, 4 second transpose, 5 second linear
// FM, 6 target offset, 7 strength offset, 8 external sync, 9 its fraction,
// 10 phase modulation, 11 reset.
inline constexpr std::size_t kSyncControls = 15;
inline constexpr std::size_t kSyncInputs = 12;
inline constexpr std::size_t kSyncOscillatorOutputs = 9;
inline constexpr std::size_t kMultiWaveOutputs = 11;
inline constexpr std::size_t kSyncLevel = 3;
inline constexpr std::size_t kSyncStartPhase = 5;
inline constexpr std::size_t kSyncRestartOnNote = 6;
inline constexpr std::size_t kSyncSecondStartPhase = 10;
inline constexpr std::size_t kSyncExternalInput = 8;

inline constexpr std::string_view kCheckpointSyncLawText =
    "internal error: entered unreachable code: checkpoint construction law";

// The gate detectors both nodes share.
struct SyncEdgeFlags {
  // Fixed at construction: a cable ends at `external_sync`.
  bool external_connected = false;
  bool external_armed = false;
  bool reset_armed = false;
  // The next sample runs without sync (after a voice reset or note restart).
  bool suppress_sync = false;
};

struct SyncOscillatorState {
  SyncPhases phases;
  SourceFilterState filter;
  // The following phase of the last reset, which an unprimed filter reads.
  double following_start_phase = 0.0;
  Waveform waveform = Waveform::Saw;
  TuningCacheF32 leading_tuning;
  TuningCacheF32 following_tuning;
  SyncEdgeFlags flags;
};

struct MultiWaveOscillatorState {
  // Leading is the sync clock, following the audible phase.
  SyncPhases phases;
  SourceFilterLaw law = SourceFilterLaw::Classic;
  // Classic: the previous sample's half of the kernel for sine, saw, pulse
  // and triangle.
  std::array<ClassicSourceFilter, 4> classic{};
  // Enhanced: the partial sums of sine, saw, pulse and triangle.
  std::array<EnhancedSums, 4> enhanced{};
  bool enhanced_primed = false;
  double audible_start_phase = 0.0;
  TuningCacheF32 audible_tuning;
  TuningCacheF32 clock_tuning;
  SyncEdgeFlags flags;
};

// `controls` are the initial controls (at least 15).
SyncOscillatorState sync_oscillator_new(double rate, Waveform waveform, SourceFilterLaw law,
                                        std::span<const float> controls, bool external_connected);
MultiWaveOscillatorState multi_wave_oscillator_new(double rate, SourceFilterLaw law,
                                                   std::span<const float> controls,
                                                   bool external_connected);

// Both phases restart (leading at `leading`, following at `following`), the
// polarity is +1 and the source filter forgets its history.
void sync_reset_phases(SyncOscillatorState& state, double leading, double following) noexcept;
void multi_wave_reset_phases(MultiWaveOscillatorState& state, double sync_clock,
                             double audible) noexcept;

// Voice reset and restarting note starts: the phases restart from controls 5
// and 10, both detectors disarm, and the next sample runs without sync.
void sync_oscillator_restart(SyncOscillatorState& state, double start_phase,
                             double following_start_phase) noexcept;
void multi_wave_restart(MultiWaveOscillatorState& state, double audible_start_phase,
                        double sync_clock_start_phase) noexcept;

inline bool sync_restarts_on_note(float target) noexcept { return target >= 0.5f; }

void sync_oscillator_step(SyncOscillatorState& state, std::span<const float> inputs,
                          std::span<const float> controls, std::span<float> outputs);
void multi_wave_step(MultiWaveOscillatorState& state, std::span<const float> inputs,
                     std::span<const float> controls, std::span<float> outputs);

// Checkpoint copies: both sides must run the same source filter law.
void sync_state_checkpoint_copy(SyncOscillatorState& to, const SyncOscillatorState& from);
void multi_wave_checkpoint_copy(MultiWaveOscillatorState& to, const MultiWaveOscillatorState& from);

}  // namespace veltrane::synth
