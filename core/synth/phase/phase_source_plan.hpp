// The per-source plan of the "reconstructed20" phase law: a window of 20
// control records around the current output sample, the shared tables and
// the source's own decimator history. Each read pushes one record, rebuilds
// the continuous phase path, interpolates it to 32 sub-sample points, reads
// the sine there and decimates the 32 values to one output sample. Reads
// never fail: non-finite controls take the record defaults and values are
// clamped.
//
// Plans are built, copied between programs and dropped on the control side;
// reads and resets run on the thread rendering the voice and allocate
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/synth/phase/decimator.hpp"
#include "core/synth/phase/phase_tables.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kControlWindowRecords = 20;

struct PhaseControlRecord {
  // Radians, within +-64000000.
  double phase_offset = 0.0;
  // Linear amplitude in [0, 4].
  double level = 0.0;
  // Wavetable position in [0, 1]; FM sources pass 0.
  double position = 0.0;
  // Hz, within +-0.45 of the sample rate.
  double frequency = 0.0;
  // The accumulator before this record's advance, in [0, 1).
  double phase = 0.0;
  // Cycles per sample.
  double increment = 0.0;
  friend bool operator==(const PhaseControlRecord&, const PhaseControlRecord&) = default;
};

struct PhaseControlWindow {
  // Cycles, always in [0, 1).
  double phase = 0.0;
  // Oldest first; record 19 is the newest.
  std::array<PhaseControlRecord, kControlWindowRecords> records{};
  bool primed = false;
  friend bool operator==(const PhaseControlWindow&, const PhaseControlWindow&) = default;
};

// One output sample's controls from a binary32 graph.
struct PhaseControlSample {
  double phase_offset = 0.0;
  float frequency = 440.0f;
  float level = 1.0f;
  float position = 0.0f;
};

// The same from a native (binary64) graph.
struct PhaseControlSampleWide {
  double frequency = 440.0;
  double phase_offset = 0.0;
  double level = 1.0;
  double position = 0.0;
};

struct ReconstructionDecimatorState {
  std::uint64_t representation = kStandaloneTables;
  // The decimator's own reference, the second a plan holds.
  PhaseTablesRef tables;
  std::unique_ptr<DecimatorState> state;
};

struct ReconstructedPhaseSourcePlan {
  std::uint64_t representation = kStandaloneTables;
  PhaseTablesRef tables;
  ReconstructionDecimatorState decimator;
  PhaseControlWindow window;
  // Already clamped to [8000, 1536000].
  float sample_rate = 48000.0f;
};

// Owns `tables` and takes a second reference for the decimator, whose zeroed
// history it allocates. A non-finite rate becomes 48000, the rest is clamped
// to [8000, 1536000]; the start phase wraps into [0, 1) (non-finite: 0).
ReconstructedPhaseSourcePlan prepare_phase_reconstruction_plan(float sample_rate,
                                                               double start_phase,
                                                               std::uint64_t representation,
                                                               PhaseTablesRef tables);

ReconstructionDecimatorState new_reconstruction_decimator_state(std::uint64_t representation,
                                                                PhaseTablesRef tables);

// Appends one record (back-filling an unprimed window) and returns its
// increment in cycles per sample.
double push_phase_control_sample(PhaseControlWindow& window, float sample_rate,
                                 const PhaseControlSample& sample) noexcept;
double push_phase_control_sample_wide(PhaseControlWindow& window, float sample_rate,
                                      const PhaseControlSampleWide& sample) noexcept;

// The continuous phase path around record 9: record 9 keeps its stored
// phase, earlier records step back and later ones forward by the increments.
std::array<double, kControlWindowRecords> unwrap_window_phases(
    const PhaseControlWindow& window) noexcept;

double read_reconstructed_phase_sample(ReconstructedPhaseSourcePlan& plan,
                                       const PhaseControlSample& sample) noexcept;
double read_reconstructed_phase_sample_wide(ReconstructedPhaseSourcePlan& plan,
                                            const PhaseControlSampleWide& sample) noexcept;

// A restarted voice: the accumulator at the wrapped start phase, the window
// unprimed and zeroed, the decimator history zeroed.
void reset_phase_reconstruction_plan(ReconstructedPhaseSourcePlan& plan,
                                     double start_phase) noexcept;

// The window and decimator history of `from` into `to`'s own blocks; both
// must read tables of the same program at the same rate ("checkpoint program
// binds reconstructed phase source" otherwise).
void copy_phase_reconstruction_plan(ReconstructedPhaseSourcePlan& to,
                                    const ReconstructedPhaseSourcePlan& from);

// A start phase wrapped into [0, 1): fmod by 1 plus 1 when negative;
// non-finite reads as 0.
double wrap_start_phase(double start) noexcept;

}  // namespace veltrane::synth
