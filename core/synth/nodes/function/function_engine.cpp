/*
 * Runs a multi-segment function generator: a state machine walks a list of curved ramps, with
 * looping, holding and release. One set of templates serves two engines, which differ in control
 * precision and in the ramp that computes the level. A kernel sample first applies control edits,
 * then handles input edges, passes over finished segments and steps the ramp once. Position lives
 * in the counter and length, while the ramp covers only the samples left, so a change to the
 * running segment's timing or shape must rebuild the ramp. The last part computes the binary64
 * ramp in double-double arithmetic.
 */
#include "core/synth/nodes/function/function_engine.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/base/internal_error_format.hpp"
#include "core/base/numeric.hpp"
#include "core/base/time_units.hpp"
#include "core/synth/nodes/envelope/curve.hpp"

namespace veltrane::synth {
namespace {

template <class Real>
Real finite_clamped(Real value, Real fallback, Real lower, Real upper) noexcept {
  // Infinities take the fallback too, not the nearer bound: an infinite duration becomes 100 ms,
  // not 60000. NaN has to be caught here because std::clamp would pass it through.
  if (!std::isfinite(value)) return fallback;
  return std::clamp(value, lower, upper);
}

[[noreturn]] void out_of_range(const char* what, std::size_t index, std::size_t length) {
  base::internal_error_format("function generator {} index {} out of range for length {}", what,
                              index, length);
}

void require(const char* what, std::size_t needed, std::size_t length) {
  // Reports the last index the caller would read, not the first one missing: 13 needed with 10
  // present names index 12.
  if (length < needed) out_of_range(what, needed - 1, length);
}

double sanitized_rate(double rate) noexcept {
  if (!std::isfinite(rate)) return 48000.0;
  return std::clamp(rate, 8000.0, 1536000.0);
}

template <class Real>
std::uint8_t control_byte(Real value) noexcept {
  return base::saturating_cast<std::uint8_t>(value);
}

template <class Real>
BasicFunctionSettings<Real> read_settings(std::span<const Real> controls, Real time_offset) {
  require("control", kFunctionFixedControls, controls.size());
  BasicFunctionSettings<Real> s;
  s.initial_value = controls[0];
  // The offset is added before clamping, so modulation can push the multiplier out of range here
  // and clamp_settings brings the sum back.
  s.time_multiplier = controls[1] + time_offset;
  s.first_loop = control_byte(controls[3]);
  s.last_loop = control_byte(controls[4]);
  const std::uint8_t loop = control_byte(controls[2]);
  // Mode 0 never loops, 1 loops while the gate is high, and 2 loops whatever the gate does; larger
  // values count as 2.
  s.loop_mode = loop <= 1 ? loop : 2;
  const std::uint8_t hold = control_byte(controls[5]);
  s.hold_enabled = hold != 0;
  // The control counts segments from 1, with 0 for no hold: 3 holds after index 2. For 0 the
  // subtraction wraps to 255, which is harmless because hold_enabled is then false.
  s.hold_segment = static_cast<std::uint8_t>(hold - 1);
  s.release_segment = control_byte(controls[6]);
  s.restart_from_initial = controls[7] >= Real(0.5);
  return s;
}

template <class Real>
BasicFunctionSegment<Real> read_segment(std::span<const Real> controls, std::size_t index) {
  // Segments follow the fixed controls as triples of duration, target and curvature, so index 2
  // begins six places after them.
  const std::size_t first = kFunctionFixedControls + 3 * index;
  require("control", first + 3, controls.size());
  return {controls[first], controls[first + 1], controls[first + 2]};
}

template <class Real>
BasicFunctionSettings<Real> clamp_settings(const BasicFunctionSettings<Real>& raw,
                                           std::size_t segment_count, Real minimum_multiplier) {
  // Engines have 1 to 64 segments, so the count fits a byte and count - 1 does not wrap.
  const auto count = static_cast<std::uint8_t>(segment_count);
  BasicFunctionSettings<Real> s = raw;
  s.initial_value = finite_clamped<Real>(raw.initial_value, 0, -1e6, 1e6);
  s.time_multiplier = finite_clamped<Real>(raw.time_multiplier, 1, minimum_multiplier, 1000);
  s.first_loop = std::min<std::uint8_t>(raw.first_loop, count - 1);
  s.last_loop = std::min<std::uint8_t>(raw.last_loop, count - 1);
  // The count itself is allowed here, unlike for the loop bounds: releasing to it completes the
  // function at once, as run_segment treats it as the end.
  s.release_segment = std::min<std::uint8_t>(raw.release_segment, count);
  // A hold segment beyond the list switches holding off instead of moving it to the last segment.
  s.hold_enabled = raw.hold_segment < count && raw.hold_enabled;
  return s;
}

BasicFunctionSettings<float> clamp_for(const FunctionEngine& e, const FunctionSettings& raw) {
  return clamp_function_generator_settings_f32(raw, e.segments.size());
}
BasicFunctionSettings<double> clamp_for(const NativeFunctionEngine& e,
                                        const FunctionSettings64& raw) {
  return clamp_function_generator_settings_f64(raw, e.segments.size());
}

// --- Ramps -------------------------------------------------------------------

void ramp_start(FunctionRamp& r, double level, double target, std::uint64_t remaining,
                double curvature) noexcept {
  // x is the progress from 0 to 1, advanced by x + a * x + b on each step; the level is derived
  // from it, so start and target stay fixed for the whole ramp.
  r.start = level;
  r.target = target;
  r.x = 0.0;
  r.compensation = 0.0;
  const CurveStep step = curve_step_fraction(remaining, curvature);
  r.a = step.a;
  r.b = step.b;
}

double ramp_step(FunctionRamp& r) noexcept {
  // Compensated summation: the rounding error of one addition is kept and subtracted from the next
  // increment, so long ramps with tiny increments don't drift. Reordering these terms
  // algebraically would cancel the correction to zero.
  const double increment = r.a * r.x + r.b - r.compensation;
  const double sum = r.x + increment;
  r.compensation = (sum - r.x) - increment;
  r.x = sum;
  // The clamp keeps leftover rounding from passing the target. With start 2, target 6 and x = 0.25
  // the level is 0.25 * 4 + 2 = 3.
  return std::clamp(r.x, 0.0, 1.0) * (r.target - r.start) + r.start;
}

void ramp_clear(FunctionRamp& r) noexcept { r = FunctionRamp{}; }

// Same names as the binary32 ramp's functions, so overloading on the ramp type lets the shared
// state machine drive either one.
void ramp_start(FunctionStepper& s, double level, double target, std::uint64_t remaining,
                double curvature) noexcept {
  s = function_stepper_new(level, target, remaining, curvature);
}

double ramp_step(FunctionStepper& s) noexcept { return function_stepper_next(s); }

void ramp_clear(FunctionStepper& s) noexcept { s = FunctionStepper{}; }

// --- The state machine, shared by both engines ---------------------------------

struct SampleFlags {
  bool segment_ended = false;
  bool cycle = false;
};

template <class Real, class Ramp>
void start_segment(BasicFunctionEngine<Real, Ramp>& e, std::size_t s) noexcept {
  const BasicFunctionSegment<Real>& segment = e.segments[s];
  // Computes the length afresh but ramps from the current level over the samples left, so an edit
  // in mid-segment causes no jump. With the counter at 40 and a new length of 100, the ramp takes
  // 60 samples. A counter already past the new length gives 0, and the next settle ends the
  // segment.
  e.length = function_segment_length(segment.duration_ms, e.settings.time_multiplier, e.rate);
  const std::uint64_t remaining = e.counter > e.length ? 0 : e.length - e.counter;
  ramp_start(e.ramp, e.level, static_cast<double>(segment.target), remaining,
             static_cast<double>(segment.curvature));
}

// Runs segment `s` (or completes when `s` is the count) from the current
// level with the counter as it is.
template <class Real, class Ramp>
void run_segment(BasicFunctionEngine<Real, Ramp>& e, std::size_t s) noexcept {
  // Reached after the last segment and when the release segment equals the count. The index is
  // left alone, and outputs_of reports segment 0 for a completed function.
  if (s >= e.segments.size()) {
    e.state = FunctionState::Complete;
    return;
  }
  e.state = FunctionState::Running;
  e.index = static_cast<std::uint8_t>(s);
  start_segment(e, s);
}

template <class Real, class Ramp>
void advance(BasicFunctionEngine<Real, Ramp>& e, std::uint8_t finished,
             SampleFlags& flags) noexcept {
  const auto& s = e.settings;
  // Holding is tested before looping, so a segment that is both the hold segment and the loop end
  // holds first. Once the gate falls or the note is released the test fails, and the same call
  // moves on.
  if (e.gate_high && !e.released && s.hold_enabled && finished == s.hold_segment) {
    e.state = FunctionState::Holding;
    e.index = finished;
    return;
  }
  std::size_t next = std::size_t{finished} + 1;
  // With first_loop 1 and last_loop 3, finishing segment 3 continues at 1 and flags a cycle. A
  // last_loop below first_loop disables the loop, and so does a release.
  if (!e.released && s.last_loop >= s.first_loop && s.loop_mode != 0 && finished == s.last_loop &&
      (s.loop_mode == 2 || e.gate_high)) {
    next = s.first_loop;
    flags.cycle = true;
  }
  // Must come before run_segment, because start_segment subtracts the counter from the length and
  // a stale count would shorten the new ramp.
  e.counter = 0;
  run_segment(e, next);
}

template <class Real, class Ramp>
void settle(BasicFunctionEngine<Real, Ramp>& e, SampleFlags& flags) noexcept {
  if (e.state == FunctionState::Holding) {
    const auto& s = e.settings;
    // Uses the same conditions as the hold test in advance, so the call below cannot fall straight
    // back into holding.
    const bool still_holding =
        !e.released && e.gate_high && s.hold_enabled && e.index == s.hold_segment;
    if (!still_holding) advance(e, e.index, flags);
  }
  // A segment finished twice within one settle means a loop of zero-length
  // segments: it blocks instead of spinning.
  std::uint64_t finished = 0;
  while (e.state == FunctionState::Running && e.counter >= e.length) {
    // One bit per segment index; the limit of 64 segments lets one word cover them all. With
    // zero-length segments 1 and 2 looping, 1 and 2 finish once and the second arrival at 1
    // blocks.
    const std::uint64_t bit = std::uint64_t{1} << (e.index % 64);
    if ((finished & bit) != 0) {
      e.state = FunctionState::BlockedLoop;
      return;
    }
    // The level jumps to the target here, so a zero-length segment acts as a step and the next
    // ramp starts from its target.
    e.level = static_cast<double>(e.segments[e.index].target);
    flags.segment_ended = true;
    finished |= bit;
    advance(e, e.index, flags);
  }
}

template <class Real, class Ramp>
void launch(BasicFunctionEngine<Real, Ramp>& e) noexcept {
  // Without this option the first segment ramps from wherever the level stands, so a retrigger
  // causes no jump.
  if (e.settings.restart_from_initial) e.level = static_cast<double>(e.settings.initial_value);
  e.released = false;
  e.counter = 0;
  run_segment(e, 0);
}

// Runs the blocked segment again from a zero count. If the loop still has no length, the next
// settle blocks it once more.
template <class Real, class Ramp>
void restart_blocked(BasicFunctionEngine<Real, Ramp>& e) noexcept {
  e.counter = 0;
  run_segment(e, e.index);
}

template <class Real, class Ramp>
void release(BasicFunctionEngine<Real, Ramp>& e) noexcept {
  const bool sounding = e.state == FunctionState::Running || e.state == FunctionState::Holding ||
                        e.state == FunctionState::BlockedLoop;
  // In gated mode a release jumps to the release segment from any active state, cutting the
  // current segment short. It works once per launch, because launch is what clears the released
  // flag.
  if (e.mode == FunctionMode::Gated && !e.released && sounding) {
    e.released = true;
    e.counter = 0;
    run_segment(e, e.settings.release_segment);
    return;
  }
  if (e.state != FunctionState::BlockedLoop) return;
  const auto& s = e.settings;
  // A mode 2 loop ignores the gate, so it would block again and is left as it is. A mode 1 loop is
  // restarted: process has already stored the low gate, so advance then leaves the loop.
  if (!e.released && s.last_loop >= s.first_loop && s.loop_mode == 2) return;
  restart_blocked(e);
}

// The edge memories are left alone, so after a pulse on the reset input a gate that is still high
// does not relaunch; it must fall and rise again.
template <class Real, class Ramp>
void clear_running_state(BasicFunctionEngine<Real, Ramp>& e) noexcept {
  e.level = static_cast<double>(e.settings.initial_value);
  e.state = FunctionState::Idle;
  e.counter = 0;
  e.length = 0;
  ramp_clear(e.ramp);
  e.released = false;
}

template <class Real, class Ramp>
FunctionSample outputs_of(const BasicFunctionEngine<Real, Ramp>& e, SampleFlags flags) noexcept {
  FunctionSample out;
  out.level = e.level;
  out.segment_ended = flags.segment_ended;
  out.cycle = flags.cycle;
  switch (e.state) {
    case FunctionState::Idle:
      break;
    case FunctionState::Running:
      // Length 0 can be seen here when the hold input skips settle right after a launch, and the
      // test avoids dividing by it. The minimum covers a held counter that a shortened segment has
      // left beyond its length.
      out.phase =
          e.length == 0
              ? 0.0
              : std::min(static_cast<double>(e.counter) / static_cast<double>(e.length), 1.0);
      out.has_segment = true;
      break;
    case FunctionState::Holding:
      out.phase = 1.0;
      out.has_segment = true;
      break;
    case FunctionState::BlockedLoop:
      out.has_segment = true;
      out.blocked_loop = true;
      break;
    case FunctionState::Complete:
      out.phase = 1.0;
      out.complete = true;
      break;
  }
  out.segment = out.has_segment ? e.index : 0;
  out.active = out.has_segment;
  return out;
}

template <class Real, class Ramp>
FunctionSample process(BasicFunctionEngine<Real, Ramp>& e, bool gate, bool trigger, bool reset,
                       bool hold) noexcept {
  SampleFlags flags;
  // Edges are found against the previous sample's inputs, so this must run before the new values
  // are stored below.
  const bool launching = (gate && !e.gate_high) || (trigger && !e.trigger_high);
  const bool gate_fell = e.gate_high && !gate;
  const bool reset_rising = reset && !e.reset_high;
  e.gate_high = gate;
  e.trigger_high = trigger;
  e.reset_high = reset;
  // Reset wins over everything else in the sample. Since the inputs are already stored, a gate
  // that rises together with reset is used up and starts nothing.
  if (reset_rising) {
    clear_running_state(e);
    return outputs_of(e, flags);
  }
  // A trigger arriving as the gate falls launches and suppresses the release.
  if (launching) {
    launch(e);
  } else if (gate_fell) {
    release(e);
  }
  // The hold input freezes the counter and level, but edges and control edits above still act.
  if (!hold) {
    settle(e, flags);
    if (e.state == FunctionState::Running) {
      e.counter += 1;
      e.level = ramp_step(e.ramp);
      // The target is assigned directly, so rounding in the ramp never carries into the next
      // segment. A segment of length 3 reaches its target on its third sample, and the settle
      // below passes any zero-length segments that follow within that same sample.
      if (e.counter == e.length) {
        e.level = static_cast<double>(e.segments[e.index].target);
        flags.segment_ended = true;
        advance(e, e.index, flags);
        settle(e, flags);
      }
    }
  }
  return outputs_of(e, flags);
}

template <class Real, class Ramp>
void set_settings(BasicFunctionEngine<Real, Ramp>& e,
                  const BasicFunctionSettings<Real>& raw) noexcept {
  // The stored settings are the clamped ones, so out-of-range or NaN controls fail this test on
  // each sample and are caught by the second comparison after clamping. Without that one, a
  // blocked loop would be restarted every time.
  if (raw == e.settings) return;
  const BasicFunctionSettings<Real> next = clamp_for(e, raw);
  if (next == e.settings) return;
  const bool multiplier_changed = next.time_multiplier != e.settings.time_multiplier;
  e.settings = next;
  // Only the multiplier affects a ramp under way. Loop, hold and release settings are read when a
  // segment ends or the gate changes, so they need no rebuild.
  if (e.state == FunctionState::Running && multiplier_changed) {
    start_segment(e, e.index);
  } else if (e.state == FunctionState::BlockedLoop) {
    restart_blocked(e);
  }
}

template <class Real, class Ramp>
bool set_segment(BasicFunctionEngine<Real, Ramp>& e, std::size_t index,
                 const BasicFunctionSegment<Real>& raw) noexcept {
  if (index >= e.segments.size()) return false;
  BasicFunctionSegment<Real>& stored = e.segments[index];
  if (raw == stored) return true;
  const BasicFunctionSegment<Real> next = sanitize_function_segment(raw);
  if (next == stored) return true;
  const bool target_changed = next.target != stored.target;
  stored = next;
  if (e.state == FunctionState::BlockedLoop) {
    // Any real edit may have given the loop some length, so a blocked loop tries again whichever
    // segment changed.
    restart_blocked(e);
  } else if (e.state == FunctionState::Holding && index == e.index && target_changed) {
    // Editing the target of the held segment runs it again over its full duration, gliding from
    // the held level to the new target. A change of duration or curvature alone leaves the hold
    // undisturbed.
    e.counter = 0;
    run_segment(e, index);
  } else if (e.state == FunctionState::Running && index == e.index) {
    // The counter is kept, so the edited segment continues from its present position.
    start_segment(e, index);
  }
  return true;
}

template <class Real, class Ramp>
void refresh_from_controls(BasicFunctionEngine<Real, Ramp>& e, std::span<const Real> controls) {
  require("control", kFunctionFixedControls + 3 * e.segments.size(), controls.size());
  // Writes settings and segments without the reactions set_settings and set_segment have, so
  // callers must follow with clear_running_state or a running ramp would no longer match them.
  e.settings = clamp_for(e, read_settings<Real>(controls, Real(0)));
  for (std::size_t i = 0; i < e.segments.size(); ++i) {
    e.segments[i] = sanitize_function_segment(read_segment<Real>(controls, i));
  }
}

template <class Real, class Ramp>
BasicFunctionEngine<Real, Ramp> make_engine(double rate, FunctionMode mode,
                                            std::size_t segment_count,
                                            std::span<const Real> controls) {
  if (segment_count == 0 || segment_count > kFunctionMaximumSegments) {
    base::internal_error_format("function generator segment count {} outside 1..=64",
                                segment_count);
  }
  require("control", kFunctionFixedControls + 3 * segment_count, controls.size());
  BasicFunctionEngine<Real, Ramp> e;
  // The segments must exist before the refresh, which takes its clamping bounds from their count;
  // clearing comes last because it copies the clamped initial value into the level.
  e.segments = storage::fill_default<BasicFunctionSegment<Real>>(segment_count);
  e.rate = sanitized_rate(rate);
  e.mode = mode;
  refresh_from_controls(e, controls);
  clear_running_state(e);
  return e;
}

template <class Real, class Ramp>
void reset_engine(BasicFunctionEngine<Real, Ramp>& e, std::span<const Real> controls) {
  refresh_from_controls(e, controls);
  clear_running_state(e);
  e.index = 0;
  // Unlike the reset input, this forgets the edges as well, so a gate already high on the next
  // sample counts as rising and launches.
  e.gate_high = false;
  e.trigger_high = false;
  e.reset_high = false;
}

template <class Real, class Ramp>
FunctionState launch_by_note(BasicFunctionEngine<Real, Ramp>& e) noexcept {
  // Records the gate as high so that a high gate input on the next sample isn't taken for a second
  // launch. A low input there counts as the gate falling.
  e.gate_high = true;
  launch(e);
  return e.state;
}

template <class Real, class Ramp>
void start_note(BasicFunctionEngine<Real, Ramp>& e, std::span<const Real> controls) {
  // Checks the whole control range before the first edit, so a short span cannot leave the engine
  // half updated.
  require("control", kFunctionFixedControls + 3 * e.segments.size(), controls.size());
  set_settings(e, read_settings<Real>(controls, Real(0)));
  for (std::size_t i = 0; i < e.segments.size(); ++i) {
    set_segment(e, i, read_segment<Real>(controls, i));
  }
  launch_by_note(e);
}

template <class Real, class Ramp>
void copy_engine(BasicFunctionEngine<Real, Ramp>& d, const BasicFunctionEngine<Real, Ramp>& s) {
  // Segments are copied into the destination's existing storage, so a larger source would write
  // past its end.
  base::ensure(d.segments.size() == s.segments.size(), "checkpoint construction shape");
  d.ramp = s.ramp;
  std::copy(s.segments.begin(), s.segments.end(), d.segments.begin());
  d.rate = s.rate;
  d.level = s.level;
  d.counter = s.counter;
  d.length = s.length;
  d.settings = s.settings;
  d.state = s.state;
  d.index = s.index;
  d.mode = s.mode;
  d.gate_high = s.gate_high;
  d.trigger_high = s.trigger_high;
  d.reset_high = s.reset_high;
  d.released = s.released;
}

// The edits and the engine step of one kernel sample.
template <class Real, class Ramp>
FunctionSample kernel_sample(BasicFunctionEngine<Real, Ramp>& e, std::span<const Real> inputs,
                             std::span<const Real> controls, std::size_t outputs) {
  require("input", kFunctionInputs, inputs.size());
  require("output", kFunctionOutputs, outputs);
  require("control", kFunctionFixedControls + 3 * e.segments.size(), controls.size());
  // Edits come before the engine step, so they already shape this sample. Input 4 offsets the time
  // multiplier, and a moving offset therefore rebuilds the running ramp on each sample.
  set_settings(e, read_settings<Real>(controls, inputs[4]));
  for (std::size_t i = 0; i < e.segments.size(); ++i) {
    set_segment(e, i, read_segment<Real>(controls, i));
  }
  const Real high = Real(0.5);
  return process(e, inputs[0] >= high, inputs[1] >= high, inputs[2] >= high, inputs[3] >= high);
}

template <class Real>
void write_outputs(const FunctionSample& sample, Real raw, std::span<const Real> controls,
                   std::span<Real> outputs) noexcept {
  outputs[0] = raw * controls[8] + controls[9];
  outputs[1] = raw;
  outputs[2] = static_cast<Real>(sample.phase);
  // Segments are numbered from 1 on this output, leaving 0 to mean that none is active.
  outputs[3] = sample.has_segment ? static_cast<Real>(sample.segment + 1) : Real(0);
  outputs[4] = sample.active ? Real(1) : Real(0);
  outputs[5] = sample.segment_ended ? Real(1) : Real(0);
  outputs[6] = sample.cycle ? Real(1) : Real(0);
  outputs[7] = sample.complete ? Real(1) : Real(0);
  outputs[8] = sample.blocked_loop ? Real(1) : Real(0);
}

// --- The binary64 stepper's progress -------------------------------------------

constexpr double kPolynomialCurvatureLimit = 0x1p-8;
// Powers of two change only the exponent, so scaling adds no rounding, and engine levels within
// ±1e6 stay far from overflow.
constexpr double kScaleUp = 0x1p512;
constexpr double kScaleDown = 0x1p-512;

// Below this term the polynomial's coefficients (at most 2^-8j / (j + 1)!)
// are so small that binary64 arithmetic keeps them below 2^-120 of the sum.
constexpr std::size_t kDoubleDoubleTerms = 7;

void prepare_polynomial(FunctionStepper& s) noexcept {
  // expm1(k t) / expm1(k) = t E(k t) / E(k), with E(x) = expm1(x) / x =
  // sum x^j / (j + 1)!; thirteen terms leave an error below 2^-130.
  dd::DoubleDouble power{1.0, 0.0};
  dd::DoubleDouble factorial{1.0, 0.0};
  dd::DoubleDouble terms[kFunctionStepperTerms];
  dd::DoubleDouble series{0.0, 0.0};
  for (std::size_t j = 0; j < kFunctionStepperTerms; ++j) {
    factorial = dd::multiply(factorial, static_cast<double>(j + 1));
    terms[j] = dd::divide(power, factorial);
    series = dd::add(series, terms[j]);
    power = dd::multiply(power, s.curvature);
  }
  for (std::size_t j = 0; j < kFunctionStepperTerms; ++j) {
    // Dividing by the series total makes the coefficients sum to 1, so progress reaches 1 at t =
    // 1. With curvature 0 the first coefficient is 1 and the others 0, a straight line.
    s.polynomial[j] = dd::divide(terms[j], series);
  }
  s.inverse_steps =
      dd::divide(dd::DoubleDouble{1.0, 0.0}, dd::DoubleDouble{static_cast<double>(s.steps), 0.0});
}

dd::DoubleDouble polynomial_progress(const FunctionStepper& s) noexcept {
  // n / N; n is exact in binary64 for any reachable count.
  const dd::DoubleDouble t = dd::multiply(s.inverse_steps, static_cast<double>(s.step));
  if (s.curvature == 0.0) return t;
  double tail = s.polynomial[kFunctionStepperTerms - 1].hi;
  // Horner evaluation from the highest power down: the small upper terms run in plain binary64,
  // and the loop after it switches to double-double for the rest. The final multiplication by t
  // makes progress 0 at t = 0.
  for (std::size_t j = kFunctionStepperTerms - 1; j > kDoubleDoubleTerms; --j) {
    tail = tail * t.hi + s.polynomial[j - 1].hi;
  }
  dd::DoubleDouble sum{tail, 0.0};
  for (std::size_t j = kDoubleDoubleTerms; j > 0; --j) {
    sum = dd::add(dd::multiply(sum, t), s.polynomial[j - 1]);
  }
  return dd::multiply(sum, t);
}

}  // namespace

// --- Public operations ------------------------------------------------------------

FunctionSettings read_function_settings(std::span<const float> controls, float time_offset) {
  return read_settings<float>(controls, time_offset);
}
FunctionSettings64 read_function_settings(std::span<const double> controls, double time_offset) {
  return read_settings<double>(controls, time_offset);
}

FunctionSettings clamp_function_generator_settings_f32(const FunctionSettings& raw,
                                                       std::size_t segment_count) noexcept {
  return clamp_settings<float>(raw, segment_count, 0.001f);
}
FunctionSettings64 clamp_function_generator_settings_f64(const FunctionSettings64& raw,
                                                         std::size_t segment_count) noexcept {
  // The binary32 floor widened, so both engines agree on the slowest time.
  return clamp_settings<double>(raw, segment_count, static_cast<double>(0.001f));
}

FunctionSegment sanitize_function_segment(const FunctionSegment& raw) noexcept {
  return {finite_clamped(raw.duration_ms, 100.0f, 0.0f, 60000.0f),
          finite_clamped(raw.target, 0.0f, -1e6f, 1e6f),
          finite_clamped(raw.curvature, 0.0f, -8.0f, 8.0f)};
}
FunctionSegment64 sanitize_function_segment(const FunctionSegment64& raw) noexcept {
  return {finite_clamped(raw.duration_ms, 100.0, 0.0, 60000.0),
          finite_clamped(raw.target, 0.0, -1e6, 1e6),
          finite_clamped(raw.curvature, 0.0, -8.0, 8.0)};
}

std::uint64_t function_segment_length(float duration_ms, float multiplier, double rate) noexcept {
  const double samples =
      std::ceil(static_cast<double>(multiplier) * static_cast<double>(duration_ms) * rate /
                base::kMillisecondsPerSecond);
  return base::saturating_cast<std::uint64_t>(samples);
}

std::uint64_t function_segment_length(double duration_ms, double multiplier, double rate) noexcept {
  if (duration_ms == 0.0) return 0;
  const double samples =
      std::ceil(rate * (duration_ms * multiplier) / base::kMillisecondsPerSecond);
  // Zero was handled above, so the minimum of 1 keeps a duration too small for the arithmetic from
  // turning into an instant step.
  return std::max<std::uint64_t>(1, base::saturating_cast<std::uint64_t>(samples));
}

FunctionEngine function_engine_new(double rate, FunctionMode mode, std::size_t segment_count,
                                   std::span<const float> controls) {
  return make_engine<float, FunctionRamp>(rate, mode, segment_count, controls);
}
NativeFunctionEngine native_function_engine_new(double rate, FunctionMode mode,
                                                std::size_t segment_count,
                                                std::span<const double> controls) {
  return make_engine<double, FunctionStepper>(rate, mode, segment_count, controls);
}

bool function_engine_set_segment(FunctionEngine& engine, std::size_t index,
                                 const FunctionSegment& raw) noexcept {
  return set_segment(engine, index, raw);
}
bool function_engine_set_segment(NativeFunctionEngine& engine, std::size_t index,
                                 const FunctionSegment64& raw) noexcept {
  return set_segment(engine, index, raw);
}

FunctionSample function_engine_process(FunctionEngine& engine, bool gate, bool trigger, bool reset,
                                       bool hold) noexcept {
  return process(engine, gate, trigger, reset, hold);
}
FunctionSample function_engine_process(NativeFunctionEngine& engine, bool gate, bool trigger,
                                       bool reset, bool hold) noexcept {
  return process(engine, gate, trigger, reset, hold);
}

void function_engine_release(FunctionEngine& engine) noexcept { release(engine); }
void function_engine_release(NativeFunctionEngine& engine) noexcept { release(engine); }

void function_generator_step(FunctionEngine& engine, std::span<const float> inputs,
                             std::span<const float> controls, std::span<float> outputs) {
  const FunctionSample sample = kernel_sample(engine, inputs, controls, outputs.size());
  // The level is narrowed only for output; the engine keeps its binary64 value for the next step.
  write_outputs<float>(sample, static_cast<float>(sample.level), controls, outputs);
}

void native_function_generator_step(NativeFunctionEngine& engine, std::span<const double> inputs,
                                    std::span<const double> controls, std::span<double> outputs) {
  const FunctionSample sample = kernel_sample(engine, inputs, controls, outputs.size());
  write_outputs<double>(sample, sample.level, controls, outputs);
}

void function_generator_reset(FunctionEngine& engine, std::span<const float> controls) {
  reset_engine(engine, controls);
}
void function_generator_reset(NativeFunctionEngine& engine, std::span<const double> controls) {
  reset_engine(engine, controls);
}
void function_generator_start_note(FunctionEngine& engine, std::span<const float> controls) {
  start_note(engine, controls);
}
void function_generator_start_note(NativeFunctionEngine& engine, std::span<const double> controls) {
  start_note(engine, controls);
}

void copy_function_engine(FunctionEngine& destination, const FunctionEngine& source) {
  copy_engine(destination, source);
}
void copy_function_engine(NativeFunctionEngine& destination, const NativeFunctionEngine& source) {
  copy_engine(destination, source);
}

FunctionStepper function_stepper_new(double start, double target, std::uint64_t steps,
                                     double curvature) noexcept {
  FunctionStepper s;
  s.start = start;
  s.target = target;
  // At least one step, since the count is a divisor in both branches below.
  s.steps = std::max<std::uint64_t>(steps, 1);
  s.step = 0;
  s.curvature = curvature;
  // Near zero curvature the closed form divides two vanishing numbers, and at exactly 0 it would
  // be 0 / 0, so small curvatures use the polynomial.
  if (std::fabs(curvature) <= kPolynomialCurvatureLimit) {
    prepare_polynomial(s);
  } else {
    const dd::DoubleDouble per_step = dd::divide(
        dd::DoubleDouble{curvature, 0.0}, dd::DoubleDouble{static_cast<double>(s.steps), 0.0});
    s.a = dd::expm1(per_step);
    // Gives progress p the recurrence p + a * p + b, which reaches 1 after the last step. For
    // curvature 2 over 2 steps, a is about 1.718 and b about 0.269, so progress goes 0.269, then
    // 0.269 * 2.718 + 0.269 = 1.
    s.b = dd::divide(s.a, dd::expm1(dd::DoubleDouble{curvature, 0.0}));
  }
  return s;
}

double function_stepper_next(FunctionStepper& s) noexcept {
  // Saturates instead of wrapping to 0, which would restart a finished ramp.
  if (s.step < std::numeric_limits<std::uint64_t>::max()) s.step += 1;
  const bool polynomial = std::fabs(s.curvature) <= kPolynomialCurvatureLimit;
  if (!polynomial) s.progress = dd::add(dd::add(s.progress, dd::multiply(s.a, s.progress)), s.b);
  // The last step returns the target itself, free of rounding. Comparing bits rather than values
  // keeps +0 and -0 distinct, so a ramp between them isn't treated as constant.
  if (s.step >= s.steps ||
      std::bit_cast<std::uint64_t>(s.start) == std::bit_cast<std::uint64_t>(s.target)) {
    return s.target;
  }
  const dd::DoubleDouble p = polynomial ? polynomial_progress(s) : s.progress;
  // Both parts are compared because hi alone may sit exactly on the bound while lo decides the
  // side. Progress outside 0 to 1 returns an endpoint, so the level cannot overshoot.
  if (p.hi < 0.0 || (p.hi == 0.0 && p.lo <= 0.0)) return s.start;
  if (p.hi > 1.0 || (p.hi == 1.0 && p.lo >= 0.0)) return s.target;
  // Scaled by 2^512 so that the low parts of tiny levels stay normal numbers.
  const double start = s.start * kScaleUp;
  // The sum keeps the rounding error of target minus start in its low part, which matters when the
  // two differ greatly in size.
  const dd::DoubleDouble distance = dd::two_sum(s.target * kScaleUp, -start);
  const dd::DoubleDouble level = dd::add(dd::DoubleDouble{start, 0.0}, dd::multiply(distance, p));
  return (level.hi + level.lo) * kScaleDown;
}

}  // namespace veltrane::synth
