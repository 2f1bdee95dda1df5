// The `oscillator` node: its two tuning laws with their bit-pattern caches,
// the single-precision PolyBLEP kernel, the double-precision kernel that reads
// its phase from a compensated accumulator, and the node's step, construction,
// reset and note-on for its four variants. The unison stack and the built-in
// models reuse the single-precision kernel and its frequency setter; every
// source node with the shared pitch controls reuses the single tuning law.
//
// Plain state and functions; nothing allocates; audio-thread safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/oscillator/phase_accumulator.hpp"

namespace veltrane::synth {

// Fixed when the patch is compiled from the node's phase, tuning and
// precision laws; the value is the law byte the node's state is built with.
enum class OscillatorVariant : std::uint8_t {
  Original = 0,      // single tuning, single-precision PolyBLEP kernel
  Accurate = 1,      // single tuning, double-precision kernel
  PrecisePitch = 2,  // double tuning, double kernel, single-precision value in wide graphs
  Native64 = 3,      // double tuning, double kernel, double value in wide graphs
};

// Control and input positions of the node.
inline constexpr std::size_t kOscillatorFrequencyRatio = 0;
inline constexpr std::size_t kOscillatorTranspose = 1;
inline constexpr std::size_t kOscillatorFineTune = 2;
inline constexpr std::size_t kOscillatorLevel = 3;
inline constexpr std::size_t kOscillatorPulseWidth = 4;
inline constexpr std::size_t kOscillatorStartPhase = 5;
inline constexpr std::size_t kOscillatorRestartOnNote = 6;
inline constexpr std::size_t kOscillatorMinimumControls = 5;
inline constexpr std::size_t kOscillatorMinimumInputs = 4;

// The frequency ratio of the last semitone value, keyed by that value's bit
// pattern. The all-ones key is produced by no computation, so the first use
// always computes.
struct TuningCacheF32 {
  std::uint32_t key = ~std::uint32_t{0};
  float ratio = 1.0f;
};
struct TuningCacheF64 {
  std::uint64_t key = ~std::uint64_t{0};
  double ratio = 1.0;
};

// Inputs: 0 frequency (Hz), 1 transpose (semitones), 2 linear FM (Hz).
// Controls: 0 frequency ratio, 1 transpose, 2 fine tune (cents).
float oscillator_tuning_f32(TuningCacheF32& cache, std::span<const float> inputs,
                            std::span<const float> controls);
// The double law computes in double whatever its operands' precision.
double oscillator_tuning_f64(TuningCacheF64& cache, std::span<const double> inputs,
                             std::span<const double> controls);
double oscillator_tuning_f64(TuningCacheF64& cache, std::span<const double> inputs,
                             std::span<const float> controls);
double oscillator_tuning_f64(TuningCacheF64& cache, std::span<const float> inputs,
                             std::span<const float> controls);

struct PolyBlepOscillator {
  float sample_rate = 48000.0f;
  float phase = 0.0f;      // [0, 1)
  float increment = 0.0f;  // cycles per sample, at most 0.45
  float pulse_width = 0.5f;
  float integrator = -1.0f;  // triangle state
  float leak = 1.0f;         // multiplier kept per sample, just below 1
  Waveform waveform = Waveform::Sine;
};

struct Binary64Oscillator {
  double sample_rate = 48000.0;
  PhaseAccumulator64 accumulator{0.0, 0.0, 48000.0};
  double frequency = 0.0;  // Hz, clamped to [0, 0.45 x rate]
  double increment = 0.0;
  double pulse_width = 0.5;
  double integrator = -1.0;
  double compensation = 0.0;  // running error of the integrator's sum
  double leak = 0.0;          // fraction removed per sample
  Waveform waveform = Waveform::Saw;
};

// Non-finite becomes 440 Hz; then clamped to [0, 0.45 x rate].
void oscillator_set_frequency_f32(PolyBlepOscillator& state, float hz) noexcept;
void oscillator_set_frequency_f64(Binary64Oscillator& state, double hz) noexcept;
void oscillator_set_frequency_f64(Binary64Oscillator& state, float hz) noexcept;

// The current sample; then the phase advances.
float polyblep_oscillator_sample(PolyBlepOscillator& state) noexcept;
double binary64_oscillator_sample(Binary64Oscillator& state);

// The band-limited pulse read from the accumulator, for width w and increment d.
double polyblep_pulse_f64(const PhaseAccumulator64& accumulator, double width,
                          double increment) noexcept;

// Both re-seed the triangle integrator from the phase (the waveform setter
// only when it switches to the triangle), so that a triangle starts at its
// exact value.
void oscillator_set_waveform_f64(Binary64Oscillator& state, Waveform waveform) noexcept;
void oscillator_set_phase_f64(Binary64Oscillator& state, double phase) noexcept;

// A node's whole state: the variant selects which kernel runs and which
// tuning cache it keys.
struct OscillatorState {
  OscillatorVariant variant = OscillatorVariant::Original;
  // The single kernel's tuning operands (inputs 0 to 2, controls 0 to 2) by
  // bit pattern when it last set its frequency: the same operands give the
  // same frequency, so an unchanged pitch skips the tuning and the setter.
  std::array<std::uint32_t, 6> single_pitch_key{};
  bool single_pitch_known = false;
  // The same for the binary64 tuning of a wide graph, by the bit patterns of
  // the operands widened to binary64.
  std::array<std::uint64_t, 6> precise_pitch_key{};
  bool precise_pitch_known = false;
  TuningCacheF32 tuning_f32;
  TuningCacheF64 tuning_f64;
  PolyBlepOscillator single;
  Binary64Oscillator precise;
};

// `start_phase` is the "Note start phase" control, widened from its stored
// precision (a Native64 node keeping binary64 controls passes its double).
OscillatorState oscillator_construct(double rate, Waveform waveform, OscillatorVariant variant,
                                     double start_phase) noexcept;

// Voice reset: the phase restarts at `start_phase`. Frequency, width and leak
// stay; the next step rewrites them.
void oscillator_reset(OscillatorState& state, double start_phase) noexcept;
// Note start: restarts as the reset does when "Restart phase on note" is at
// least 0.5.
void oscillator_note_on(OscillatorState& state, double start_phase, float restart_on_note) noexcept;

// One sample of the node in a single-precision graph: the value times
// "Level". Needs at least 5 controls and 4 inputs (an internal error
// otherwise).
float oscillator_step(OscillatorState& state, std::span<const float> inputs,
                      std::span<const float> controls);

// A group's oscillators side by side, each state field one lane-indexed
// array: `oscillator_lanes_place` copies a state in, `oscillator_lanes_store`
// copies the group's states back (nothing else may read or write them in
// between). A group whose lanes all run the single-precision kernel with one
// waveform other than the sine steps in vector registers; any other group
// steps each lane's own state as `oscillator_step` does. Either way
// each lane's value (unsanitised) goes to `value`, for the caller to store
// at `output`, with the bits `oscillator_step` gives it alone.
inline constexpr std::size_t kOscillatorGroupLanes = 16;
struct alignas(32) OscillatorGroup {
  float phase[kOscillatorGroupLanes];
  float increment[kOscillatorGroupLanes];
  float leak[kOscillatorGroupLanes];
  float pulse_width[kOscillatorGroupLanes];
  float integrator[kOscillatorGroupLanes];
  // Per sample: the width's sum, the level and the value before the level.
  float width_sum[kOscillatorGroupLanes];
  float level[kOscillatorGroupLanes];
  float value[kOscillatorGroupLanes];
  float sample_rate[kOscillatorGroupLanes];
  std::uint32_t pitch_key[kOscillatorGroupLanes][6];
  TuningCacheF32 tuning[kOscillatorGroupLanes];
  bool pitch_known[kOscillatorGroupLanes];
  OscillatorState* state[kOscillatorGroupLanes];
  const float* inputs[kOscillatorGroupLanes];
  const float* controls[kOscillatorGroupLanes];
  float* output[kOscillatorGroupLanes];
  // Lane j's output at column_output[j] once the group takes columns.
  float* column_output = nullptr;
  // From one lane's input to its next: 1 in the placed spans, the column
  // stride once the group takes columns.
  std::size_t stride = 1;
  // Set when the group takes columns with controls that stay fixed: the
  // inputs' first column, the tuning key's input part by column, whether a
  // lane retunes whatever its inputs (its key unknown or its controls'
  // part moved), and each lane's width control. The level is set once.
  const float* columns = nullptr;
  std::uint32_t column_key[3][kOscillatorGroupLanes];
  std::uint32_t retune[kOscillatorGroupLanes];
  float width_control[kOscillatorGroupLanes];
  bool packed = false;
  Waveform waveform = Waveform::Saw;
  unsigned char width = 1;  // lanes per register, from the active vector level
};
// Lane 0 starts the group afresh; lanes are placed in order.
void oscillator_lanes_place(OscillatorGroup& group, std::size_t index, OscillatorState& state,
                            std::span<const float> inputs, std::span<const float> controls,
                            float* output);
void oscillator_lanes_step(OscillatorGroup& group, std::size_t count);
// A packed group takes its inputs and outputs in columns (lane j's input i
// at inputs[i * stride + j], its value's store at outputs[j]) and returns
// true; any other keeps its spans. `fixed`: the lanes' controls stay as
// they are until the group is placed again.
bool oscillator_lanes_columns(OscillatorGroup& group, std::size_t count, const float* inputs,
                              float* outputs, std::size_t stride, bool fixed) noexcept;
void oscillator_lanes_store(const OscillatorGroup& group, std::size_t count) noexcept;

// One sample in a wide graph, controls in the node's parameter precision.
// Original and Accurate run as in a single-precision graph on inputs rounded
// to single precision; PrecisePitch rounds its kernel value to single
// precision before the level, Native64 does not.
double oscillator_step_wide(OscillatorState& state, std::span<const double> inputs,
                            std::span<const double> controls);
double oscillator_step_wide(OscillatorState& state, std::span<const double> inputs,
                            std::span<const float> controls);
// Several nodes' wide steps (distinct states) in one call, each lane's value
// (as `oscillator_step_wide` returns it, on the binary64 controls when the
// lane has them) into its `output`; the saws' phase reads run side by side.
struct OscillatorWideLane {
  OscillatorState* state = nullptr;
  std::span<const double> inputs;
  std::span<const float> controls;
  std::span<const double> wide_controls;
  double* output = nullptr;
};
void oscillator_step_wide_lanes(std::span<const OscillatorWideLane> lanes);

// A group's binary64 saws of one node side by side for a block: each held
// lane's phase sum, frequency, increment, pulse width and pitch key in
// columns. `oscillator_wide_columns_place` copies a lane's state in when the
// group is laid out (a saw of the binary64 kernel whose pitch is known is
// held; any other lane steps from its state), `oscillator_wide_columns_store`
// copies a held lane's state back; nothing else may read or write a held
// lane's state in between.
inline constexpr std::size_t kOscillatorWideColumnLanes = 8;
struct alignas(32) OscillatorWideColumns {
  double hi[kOscillatorWideColumnLanes];
  double lo[kOscillatorWideColumnLanes];
  double period[kOscillatorWideColumnLanes];
  double frequency[kOscillatorWideColumnLanes];
  double increment[kOscillatorWideColumnLanes];
  double pulse_width[kOscillatorWideColumnLanes];
  std::uint64_t key[6][kOscillatorWideColumnLanes];
  // -1 where the value is rounded to binary32 (the precise-pitch variant).
  std::int64_t narrow[kOscillatorWideColumnLanes];
  OscillatorState* state[kOscillatorWideColumnLanes];
  bool held[kOscillatorWideColumnLanes];
  // A held lane's controls for a block in which they stay as they are, set
  // by `oscillator_wide_columns_fix`, widened to binary64: its level, its
  // pulse width control and its frequency ratio, transpose and fine tune.
  double level[kOscillatorWideColumnLanes];
  double width[kOscillatorWideColumnLanes];
  double tuning[3][kOscillatorWideColumnLanes];
};
void oscillator_wide_columns_place(OscillatorWideColumns& columns, std::size_t lane,
                                   OscillatorState& state);
void oscillator_wide_columns_store(OscillatorWideColumns& columns, std::size_t lane) noexcept;
// `oscillator_step_wide_lanes` for lanes of a group with columns: lanes[k]
// is the group's lane `index[k]`; a held lane steps from the columns, with
// the bits its state would give.
void oscillator_step_wide_lanes(std::span<const OscillatorWideLane> lanes,
                                OscillatorWideColumns& columns, const std::uint8_t* index);

// Whether `oscillator_step_wide_columns` steps its lanes in registers at the
// active vector level (otherwise it steps them one by one).
bool oscillator_wide_columns_direct() noexcept;
// Lays out a held lane's controls for the block (the binary64 ones when
// `wide_controls` has them).
void oscillator_wide_columns_fix(OscillatorWideColumns& columns, std::size_t lane,
                                 std::span<const float> controls,
                                 std::span<const double> wide_controls);
// `oscillator_step_wide_lanes` for the lanes 0 to `count` of the columns,
// each held, with the controls laid out by `oscillator_wide_columns_fix`:
// input i of lane j is `inputs[i][j]` (each of the four inputs readable for
// whole registers of four lanes), lane j's value goes to `*outputs[j]`.
void oscillator_step_wide_columns(OscillatorWideColumns& columns, std::size_t count,
                                  const double* const* inputs, double* const* outputs);

}  // namespace veltrane::synth
