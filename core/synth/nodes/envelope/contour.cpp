/*
 * Runs an envelope of delay, attack, hold, decay, sustain and release, one sample per step. Gate
 * edges start or release it; entering a timed stage turns its time and curvature into a sample
 * count and the coefficients of a recurrence, which moves a progress x towards 1 between the
 * stage's start and target levels. When the counter reaches the length, the next stage starts from
 * the level reached, so retriggers and setting changes carry on from the current level unless a
 * reset is asked for. The contour_envelope functions drive this engine from a flat array: nine
 * settings, then the level reset switch, then the output gain.
 */
#include "core/synth/nodes/envelope/contour.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/internal_error_format.hpp"
#include "core/base/time_units.hpp"
#include "core/synth/nodes/envelope/curve.hpp"

namespace veltrane::synth {
namespace {

float finite_clamped(float value, float fallback, float lower, float upper) noexcept {
  // Infinity takes the fallback too, not the nearest bound: an infinite attack becomes 5 ms, not
  // 20000.
  if (!std::isfinite(value)) value = fallback;
  return std::clamp(value, lower, upper);
}

// count must be at least 1, since the message names the last index needed: 9 controls where 11 are
// required report index 10.
void require_controls(std::span<const float> controls, std::size_t count) {
  if (controls.size() < count) {
    base::internal_error_format("contour control index {} out of range for length {}", count - 1,
                                controls.size());
  }
}

double sanitized_rate(double rate) noexcept {
  if (!std::isfinite(rate)) return 48000.0;
  return std::clamp(rate, 8000.0, 1536000.0);
}

// Leaves stage, rate and settings alone; callers set the stage to Idle themselves.
void zero_stage(ContourEngine& e) noexcept {
  e.level = 0.0;
  e.counter = 0;
  e.length = 0;
  e.start = 0.0;
  e.target = 0.0;
  e.x = 0.0;
  e.compensation = 0.0;
  e.a = 0.0;
  e.b = 0.0;
}

// Starts the current stage's curve from the current level; a kept counter
// makes the stage end at its (new) length.
void enter(ContourEngine& e, CurveStepMemo* memo) noexcept {
  const ContourSettings& s = e.settings;
  float ms = 0.0f;
  float curvature = 0.0f;
  // Delay and hold keep this default, so their start and target are both the current level.
  double target = e.level;
  switch (e.stage) {
    case ContourStage::Delay:
      ms = s.delay_ms;
      break;
    case ContourStage::Attack:
      ms = s.attack_ms;
      curvature = s.attack_curve;
      target = 1.0;
      break;
    case ContourStage::Hold:
      ms = s.hold_ms;
      break;
    case ContourStage::Decay:
      ms = s.decay_ms;
      curvature = s.decay_curve;
      target = s.sustain;
      break;
    case ContourStage::Release:
      ms = s.release_ms;
      curvature = s.release_curve;
      target = 0.0;
      break;
    case ContourStage::Idle:
    case ContourStage::Sustain:
      return;
  }
  e.length = contour_stage_length(ms, e.rate);
  // The new curve covers only the samples left. With a length of 480 and a counter of 120, it goes
  // from the current level to the target in 360 steps. A counter already past a shortened length
  // leaves 0, and the next step moves on to the following stage.
  const std::uint64_t remaining = e.counter > e.length ? 0 : e.length - e.counter;
  e.start = e.level;
  e.target = target;
  e.x = 0.0;
  e.compensation = 0.0;
  const CurveStep step = memo != nullptr ? curve_step_memo_lookup(*memo, remaining, curvature)
                                         : curve_step_fraction(remaining, curvature);
  e.a = step.a;
  e.b = step.b;
}

void begin_stage(ContourEngine& e, ContourStage stage, CurveStepMemo* memo) noexcept {
  e.stage = stage;
  e.counter = 0;
  enter(e, memo);
}

void advance(ContourEngine& e, CurveStepMemo* memo) noexcept {
  switch (e.stage) {
    case ContourStage::Delay:
      begin_stage(e, ContourStage::Attack, memo);
      break;
    case ContourStage::Attack:
      // A zero-length attack never runs the recurrence, so this assignment is what brings the
      // level to 1. After a normal attack it removes the rounding left in x. The decay case does
      // the same with the sustain level.
      e.level = 1.0;
      begin_stage(e, ContourStage::Hold, memo);
      break;
    case ContourStage::Hold:
      begin_stage(e, ContourStage::Decay, memo);
      break;
    case ContourStage::Decay:
      e.level = e.settings.sustain;
      e.stage = ContourStage::Sustain;
      break;
    case ContourStage::Release:
      zero_stage(e);
      e.stage = ContourStage::Idle;
      break;
    case ContourStage::Idle:
    case ContourStage::Sustain:
      break;
  }
}

}  // namespace

CurveStep curve_step_memo_lookup(CurveStepMemo& memo, std::uint64_t steps,
                                 float curvature) noexcept {
  const auto matches = [&](const CurveStepMemo::Entry& entry) {
    // The filled flag keeps an unused entry from matching a request for 0 steps and curvature 0.
    return entry.filled && entry.steps == steps && entry.curvature == curvature;
  };
  if (matches(memo.entries[memo.last])) return memo.entries[memo.last].step;
  for (std::uint8_t i = 0; i < memo.entries.size(); ++i) {
    if (matches(memo.entries[i])) {
      memo.last = i;
      return memo.entries[i].step;
    }
  }
  // On a miss the entries are overwritten in turn, whether or not the replaced one was used
  // recently.
  CurveStepMemo::Entry& entry = memo.entries[memo.next];
  entry = {steps, curvature, true, curve_step_fraction(steps, curvature)};
  memo.last = memo.next;
  memo.next = static_cast<std::uint8_t>((memo.next + 1) % memo.entries.size());
  return entry.step;
}

ContourSettings sanitize_contour_settings(const ContourSettings& raw) noexcept {
  return ContourSettings{finite_clamped(raw.delay_ms, 0.0f, 0.0f, 20000.0f),
                         finite_clamped(raw.attack_ms, 5.0f, 0.0f, 20000.0f),
                         finite_clamped(raw.hold_ms, 0.0f, 0.0f, 20000.0f),
                         finite_clamped(raw.decay_ms, 150.0f, 0.0f, 20000.0f),
                         finite_clamped(raw.sustain, 0.7f, 0.0f, 1.0f),
                         finite_clamped(raw.release_ms, 250.0f, 0.0f, 30000.0f),
                         finite_clamped(raw.attack_curve, 0.0f, -8.0f, 8.0f),
                         finite_clamped(raw.decay_curve, 0.0f, -8.0f, 8.0f),
                         finite_clamped(raw.release_curve, 0.0f, -8.0f, 8.0f)};
}

ContourSettings contour_settings_from(std::span<const float> values) {
  require_controls(values, 9);
  return ContourSettings{values[0], values[1], values[2], values[3], values[4],
                         values[5], values[6], values[7], values[8]};
}

std::uint64_t contour_stage_length(float ms, double rate) noexcept {
  const double samples = static_cast<double>(ms) * rate / base::kMillisecondsPerSecond;
  const double bounded = std::min(std::max(samples, 0.0), 4294967295.0);
  const auto whole = static_cast<std::uint64_t>(bounded);
  // A partial sample counts as a whole one: 1 ms at 44100 Hz is 44.1 samples and gives 45. Zero or
  // negative times give 0, a stage that is passed without taking a sample.
  return whole + (samples > static_cast<double>(whole) ? 1 : 0);
}

ContourEngine contour_engine_new(double rate, const ContourSettings& raw) noexcept {
  ContourEngine engine;
  engine.rate = rate;
  engine.settings = sanitize_contour_settings(raw);
  return engine;
}

void contour_engine_update_settings(ContourEngine& e, const ContourSettings& raw,
                                    CurveStepMemo* memo) noexcept {
  contour_engine_store_settings(e, sanitize_contour_settings(raw), memo);
}

// Takes next as already sanitised. Only a change to a field that shapes the running stage rebuilds
// its curve, with the counter kept; other changes are read when their stage is entered. The
// settings must be stored before enter, which reads them from the engine.
void contour_engine_store_settings(ContourEngine& e, const ContourSettings& next,
                                   CurveStepMemo* memo) noexcept {
  if (next == e.settings) return;
  const ContourSettings before = e.settings;
  e.settings = next;
  bool reenter = false;
  switch (e.stage) {
    case ContourStage::Delay:
      reenter = next.delay_ms != before.delay_ms;
      break;
    case ContourStage::Attack:
      reenter = next.attack_ms != before.attack_ms || next.attack_curve != before.attack_curve;
      break;
    case ContourStage::Hold:
      reenter = next.hold_ms != before.hold_ms;
      break;
    case ContourStage::Decay:
      reenter = next.decay_ms != before.decay_ms || next.sustain != before.sustain ||
                next.decay_curve != before.decay_curve;
      break;
    case ContourStage::Sustain:
      // A held level glides to the new sustain through a fresh decay over the full decay time, as
      // begin_stage clears the counter.
      if (next.sustain != before.sustain) begin_stage(e, ContourStage::Decay, memo);
      break;
    case ContourStage::Release:
      reenter = next.release_ms != before.release_ms || next.release_curve != before.release_curve;
      break;
    case ContourStage::Idle:
      break;
  }
  if (reenter) enter(e, memo);
}

void contour_engine_gate_rising(ContourEngine& e, bool reset_level, CurveStepMemo* memo) noexcept {
  if (reset_level) e.level = 0.0;
  begin_stage(e, ContourStage::Delay, memo);
}

void contour_engine_release(ContourEngine& e, CurveStepMemo* memo) noexcept {
  // A repeated release must not restart the fall that is already running.
  if (e.stage == ContourStage::Idle || e.stage == ContourStage::Release) return;
  if (e.level != 0.0) {
    begin_stage(e, ContourStage::Release, memo);
  } else {
    zero_stage(e);
    e.stage = ContourStage::Idle;
  }
}

double contour_engine_step(ContourEngine& e, CurveStepMemo* memo) noexcept {
  if (e.stage == ContourStage::Idle || e.stage == ContourStage::Sustain) return e.level;
  // Zero-length stages pass within the sample; five advances cover the
  // longest chain (delay, attack, hold, decay into sustain).
  for (int advances = 0; e.counter >= e.length;) {
    advance(e, memo);
    ++advances;
    if (e.stage == ContourStage::Idle || e.stage == ContourStage::Sustain || advances == 5) {
      return e.level;
    }
  }
  e.counter += 1;
  if (e.stage == ContourStage::Attack || e.stage == ContourStage::Decay ||
      e.stage == ContourStage::Release) {
    // Compensated summation of x + (a * x + b): the rounding error of each addition is taken off
    // the next increment, so it does not build up over long stages. Simplifying the expression for
    // compensation algebraically would reduce it to zero.
    const double increment = e.a * e.x + e.b - e.compensation;
    const double sum = e.x + increment;
    e.compensation = (sum - e.x) - increment;
    e.x = sum;
    // The clamp keeps rounding in x from carrying the level past the target. With start 0.2,
    // target 1.0 and x at 0.5, the level is 0.6.
    e.level = std::clamp(e.x, 0.0, 1.0) * (e.target - e.start) + e.start;
  }
  // Advancing within the last sample makes that sample return the exact end level; the next stage
  // first moves on the following step.
  if (e.counter == e.length) advance(e, memo);
  return e.level;
}

void contour_engine_reset(ContourEngine& e) noexcept {
  zero_stage(e);
  e.stage = ContourStage::Idle;
}

ContourEnvelopeState contour_envelope_new(double rate, std::span<const float> controls) {
  return ContourEnvelopeState{
      contour_engine_new(sanitized_rate(rate), contour_settings_from(controls))};
}

float contour_envelope_step(ContourEnvelopeState& state, float gate,
                            std::span<const float> controls, bool controls_refreshed) {
  require_controls(controls, 11);
  ContourEngine& e = state.engine;
  if (controls_refreshed) {
    const ContourSettings raw = contour_settings_from(controls);
    // Raw values are compared with sanitised ones, so an out-of-range control differs on every
    // refresh. The store then finds the sanitised settings equal and returns without disturbing
    // the curve.
    if (!(raw == e.settings)) contour_engine_update_settings(e, raw);
  }
  const bool high = gate >= 0.5f;
  // Settings are updated before the edges are handled, so a new contour starts with the current
  // times.
  if (high && !state.gate_high) {
    contour_engine_gate_rising(e, controls[9] >= 0.5f);
  } else if (!high && state.gate_high) {
    contour_engine_release(e);
  }
  state.gate_high = high;
  contour_engine_step(e);
  return static_cast<float>(e.level) * controls[10];
}

void contour_envelope_rearm(ContourEnvelopeState& state, std::span<const float> controls) {
  require_controls(controls, 10);
  const ContourSettings raw = contour_settings_from(controls);
  if (!(raw == state.engine.settings)) contour_engine_update_settings(state.engine, raw);
  contour_engine_gate_rising(state.engine, controls[9] >= 0.5f);
  // Marks the gate as already high, so a high gate on the next step is no second rising edge,
  // while a low one releases.
  state.gate_high = true;
}

void contour_envelope_reset(ContourEnvelopeState& state) noexcept {
  contour_engine_reset(state.engine);
  // With the gate remembered as low, one that is still high starts a new contour on the next step.
  state.gate_high = false;
}

}  // namespace veltrane::synth
