// The multi-segment function generator: 1 to 64 timed, curved moves to target
// levels with an optional loop, a hold segment, a release segment taken when
// the gate falls, and retrigger, reset and freeze inputs. Two engines share
// one state machine: the binary32 engine (segments and settings in binary32,
// a compensated binary64 ramp) and the binary64 engine, whose stepper rounds
// every level once from double-double arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/storage/exact_array.hpp"
#include "core/synth/nodes/function/double_double.hpp"

namespace veltrane::synth {

enum class FunctionMode : std::uint8_t { OneShot = 0, Gated = 1 };

enum class FunctionState : std::uint8_t {
  Idle = 0,
  Running = 1,
  Holding = 2,
  BlockedLoop = 3,
  Complete = 4,
};

inline constexpr std::size_t kFunctionMaximumSegments = 64;
// Fixed controls ahead of the three per segment.
inline constexpr std::size_t kFunctionFixedControls = 10;
inline constexpr std::size_t kFunctionInputs = 5;
inline constexpr std::size_t kFunctionOutputs = 9;

template <class Real>
struct BasicFunctionSegment {
  Real duration_ms = 100;
  Real target = 0;
  Real curvature = 0;
  friend bool operator==(const BasicFunctionSegment&, const BasicFunctionSegment&) = default;
};
using FunctionSegment = BasicFunctionSegment<float>;
using FunctionSegment64 = BasicFunctionSegment<double>;

template <class Real>
struct BasicFunctionSettings {
  Real initial_value = 0;
  Real time_multiplier = 1;
  std::uint8_t first_loop = 0;
  std::uint8_t last_loop = 0;
  std::uint8_t release_segment = 0;
  // 0 off, 1 while the gate is high, 2 always.
  std::uint8_t loop_mode = 0;
  bool hold_enabled = false;
  std::uint8_t hold_segment = 0;
  bool restart_from_initial = true;
  friend bool operator==(const BasicFunctionSettings&, const BasicFunctionSettings&) = default;
};
using FunctionSettings = BasicFunctionSettings<float>;
using FunctionSettings64 = BasicFunctionSettings<double>;

// The binary32 engine's segment ramp: a compensated progress recurrence from
// the segment's start level to its target.
struct FunctionRamp {
  double start = 0.0;
  double target = 0.0;
  double x = 0.0;
  double compensation = 0.0;
  double a = 0.0;
  double b = 0.0;
};

inline constexpr std::size_t kFunctionStepperTerms = 13;

// The binary64 engine's segment ramp: level n of N is start + (target -
// start) expm1(k n / N) / expm1(k), rounded once.
struct FunctionStepper {
  double start = 0.0;
  double target = 0.0;
  std::uint64_t steps = 1;
  std::uint64_t step = 0;
  double curvature = 0.0;
  dd::DoubleDouble progress;
  dd::DoubleDouble a;
  dd::DoubleDouble b;
  // For |k| <= 2^-8, progress as a polynomial in n / N (coefficient j is that
  // of (n / N)^(j + 1)), and 1 / N.
  dd::DoubleDouble polynomial[kFunctionStepperTerms];
  dd::DoubleDouble inverse_steps;
};

template <class Real, class Ramp>
struct BasicFunctionEngine {
  Ramp ramp;
  storage::ExactArray<BasicFunctionSegment<Real>> segments;
  double rate = 48000.0;
  double level = 0.0;
  std::uint64_t counter = 0;
  std::uint64_t length = 0;
  BasicFunctionSettings<Real> settings;
  FunctionState state = FunctionState::Idle;
  std::uint8_t index = 0;
  FunctionMode mode = FunctionMode::OneShot;
  bool gate_high = false;
  bool trigger_high = false;
  bool reset_high = false;
  bool released = false;
};
using FunctionEngine = BasicFunctionEngine<float, FunctionRamp>;
using NativeFunctionEngine = BasicFunctionEngine<double, FunctionStepper>;

// What one sample produced.
struct FunctionSample {
  double level = 0.0;
  double phase = 0.0;
  bool has_segment = false;
  std::uint8_t segment = 0;  // zero-based, meaningful with has_segment
  bool active = false;
  bool segment_ended = false;
  bool cycle = false;
  bool complete = false;
  bool blocked_loop = false;
};

// --- Settings and segments -------------------------------------------------

// Raw settings from the fixed controls; `time_offset` is added to the time
// multiplier.
FunctionSettings read_function_settings(std::span<const float> controls, float time_offset);
FunctionSettings64 read_function_settings(std::span<const double> controls, double time_offset);

FunctionSettings clamp_function_generator_settings_f32(const FunctionSettings& raw,
                                                       std::size_t segment_count) noexcept;
FunctionSettings64 clamp_function_generator_settings_f64(const FunctionSettings64& raw,
                                                         std::size_t segment_count) noexcept;
FunctionSegment sanitize_function_segment(const FunctionSegment& raw) noexcept;
FunctionSegment64 sanitize_function_segment(const FunctionSegment64& raw) noexcept;

// Samples of a segment: ceil(m d r / 1000) for the binary32 engine; for the
// binary64 engine 0 at 0 ms and at least 1 otherwise.
std::uint64_t function_segment_length(float duration_ms, float multiplier, double rate) noexcept;
std::uint64_t function_segment_length(double duration_ms, double multiplier, double rate) noexcept;

// --- Engines ---------------------------------------------------------------

// Idle at the initial value; `rate` not finite: 48000, else clamped to
// 8000..=1536000. Allocates the segment list (1 to 64 segments).
FunctionEngine function_engine_new(double rate, FunctionMode mode, std::size_t segment_count,
                                   std::span<const float> controls);
NativeFunctionEngine native_function_engine_new(double rate, FunctionMode mode,
                                                std::size_t segment_count,
                                                std::span<const double> controls);

// An edit: nothing happens when the raw or the sanitised value equals the
// stored one; otherwise the running segment takes it from the level reached.
// False (and nothing changed) for an index outside the segment list.
bool function_engine_set_segment(FunctionEngine& engine, std::size_t index,
                                 const FunctionSegment& raw) noexcept;
bool function_engine_set_segment(NativeFunctionEngine& engine, std::size_t index,
                                 const FunctionSegment64& raw) noexcept;

FunctionSample function_engine_process(FunctionEngine& engine, bool gate, bool trigger, bool reset,
                                       bool hold) noexcept;
FunctionSample function_engine_process(NativeFunctionEngine& engine, bool gate, bool trigger,
                                       bool reset, bool hold) noexcept;

// The gate falls.
void function_engine_release(FunctionEngine& engine) noexcept;
void function_engine_release(NativeFunctionEngine& engine) noexcept;

// --- Node kernels and lifecycle ----------------------------------------------

// One sample of the node: edits from the controls (the time multiplier offset
// by input 4), the four gate-like inputs (high at 0.5 or more), nine outputs:
// value, raw, phase, segment, active, segment end, cycle, complete, blocked.
void function_generator_step(FunctionEngine& engine, std::span<const float> inputs,
                             std::span<const float> controls, std::span<float> outputs);
void native_function_generator_step(NativeFunctionEngine& engine, std::span<const double> inputs,
                                    std::span<const double> controls, std::span<double> outputs);

// Voice reset: settings and segments from the controls, Idle at the initial
// value, ramp, latches and released flag cleared.
void function_generator_reset(FunctionEngine& engine, std::span<const float> controls);
void function_generator_reset(NativeFunctionEngine& engine, std::span<const double> controls);
// Note start on a node whose gate and trigger have no cable: settings and
// segments from the controls, then a launch with the gate latched.
void function_generator_start_note(FunctionEngine& engine, std::span<const float> controls);
void function_generator_start_note(NativeFunctionEngine& engine, std::span<const double> controls);

// Checkpoint copy into the destination's own segment list (same length).
void copy_function_engine(FunctionEngine& destination, const FunctionEngine& source);
void copy_function_engine(NativeFunctionEngine& destination, const NativeFunctionEngine& source);

// --- The binary64 stepper ----------------------------------------------------
// Levels are scaled by 2^512 while a step is evaluated: the engine's levels
// (within +-1e6) stay far from overflow.

FunctionStepper function_stepper_new(double start, double target, std::uint64_t steps,
                                     double curvature) noexcept;
// One step; returns the new level.
double function_stepper_next(FunctionStepper& stepper) noexcept;

}  // namespace veltrane::synth
