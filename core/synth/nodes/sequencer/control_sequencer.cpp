/*
 * Walks through up to kControlSequencerMaxSteps step records and turns the current one into value,
 * gate, phase and flag outputs. control_sequencer_new fixes the step count, rate and connected
 * ports, then calls control_sequencer_restart; after that, control_sequencer_step rereads the
 * controls, finds input edges, acts on the most urgent one, writes the outputs and last moves the
 * internal clock. Clocked moves go through next_step and enter_step, direct choices through
 * select_step, all sharing the position, direction, phase and pause reason in the state. The
 * entered, wrapped and ended flags gather events until the next outputs are written, then clear.
 */
#include "core/synth/nodes/sequencer/control_sequencer.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "core/synth/nodes/control/edges.hpp"
#include "core/synth/nodes/control/kernel_bounds.hpp"

namespace veltrane::synth {
namespace {

using Mode = SequencerStepMode;
using Pause = SequencerPause;

// NaN has to be caught first, because std::clamp would hand it back. Infinities take the fallback
// too, not the nearer limit: with limits 0 and 1000 and fallback 4, 2000 gives 1000 but +inf gives
// 4.
float sequencer_setting(float value, float lower, float upper, float fallback) noexcept {
  return std::isfinite(value) ? std::clamp(value, lower, upper) : fallback;
}

std::uint8_t sequencer_byte(float control) noexcept {
  return base::saturating_cast<std::uint8_t>(control);
}

bool sequencer_port_connected(std::span<const bool> connected, std::size_t port) noexcept {
  return port < connected.size() && connected[port];
}

// The lower limit keeps the rate positive, which matters because step periods are multiples of it
// and the phase is later divided by the period.
double sequencer_rate(double voice_rate) noexcept {
  return std::isfinite(voice_rate) ? std::clamp(voice_rate, 8000.0, 1536000.0) : 48000.0;
}

// Settings and step records as the controls hold them now.
void read_controls(ControlSequencerState& state, std::span<const float> controls) {
  require_node_slots(controls.size(), kControlSequencerSharedControls, "controls");
  ControlSequencerSettings raw;
  raw.rate = controls[0];
  raw.stages = sequencer_byte(controls[1]);
  raw.reset_stage = sequencer_byte(controls[2]);
  const std::uint8_t direction = sequencer_byte(controls[3]);
  // Values other than 1 and 2 fold to 0, so the cast to SequencerDirection below only sees 0, 1 or
  // 2.
  raw.direction = direction == 1 || direction == 2 ? direction : std::uint8_t{0};
  raw.threshold = controls[4];
  raw.hysteresis = controls[5];
  raw.loop = controls[7] >= 0.5f ? 1 : 0;
  // This leaves between 1 and step_count stages, so `active - 1` and the modulo by `active`
  // elsewhere are valid.
  state.settings = sanitize_control_sequencer_settings_for_stages(raw, state.step_count);
  state.direction = static_cast<SequencerDirection>(state.settings.direction);
  state.active = state.settings.stages;

  // Only whole records count; a partial one at the end is dropped. The subtraction is unsigned, so
  // it relies on the shared controls being present.
  const std::size_t records =
      std::min<std::size_t>(state.step_count, (controls.size() - kControlSequencerSharedControls) /
                                                  kControlSequencerControlsPerStep);
  state.stored_stages = static_cast<std::uint8_t>(records);
  for (std::size_t i = 0; i < records; ++i) {
    const float* c =
        &controls[kControlSequencerSharedControls + kControlSequencerControlsPerStep * i];
    state.stages[i] = ControlSequencerStage{c[0], c[1], c[2], c[3], c[4], sequencer_byte(c[5])};
  }
}

// The bound matters because state.stages may still hold older records past stored_stages; such
// steps read as a default record. Records are stored raw and sanitized here on each read.
ControlSequencerStage stage_record(const ControlSequencerState& state, std::size_t step) noexcept {
  if (step >= state.stored_stages) return ControlSequencerStage{};
  return sanitize_control_sequencer_stage(state.stages[step]);
}

// The mode byte is not limited by the sanitizer, so unknown values land on Normal here.
Mode mode_of(const ControlSequencerStage& stage) noexcept {
  if (stage.mode == 1) return Mode::Skip;
  if (stage.mode == 2) return Mode::Stop;
  return Mode::Normal;
}

// Where a move from `from` lands, turning ping-pong's way when it has to.
// Returns false when a once-traversal runs off its end.
bool next_step(ControlSequencerState& state, std::uint8_t from, std::uint8_t& to) noexcept {
  const std::uint8_t last = static_cast<std::uint8_t>(state.active - 1);
  const bool once = state.settings.loop == 0;
  switch (state.direction) {
    case SequencerDirection::Forward:
      // `>=` rather than `==` also catches a position left beyond a shortened range.
      if (from >= last) {
        if (once) return false;
        to = 0;
        state.wrapped = true;
      } else {
        to = static_cast<std::uint8_t>(from + 1);
      }
      return true;
    case SequencerDirection::Reverse:
      if (from == 0 || from > last) {
        if (once) return false;
        to = last;
        state.wrapped = true;
      } else {
        to = static_cast<std::uint8_t>(from - 1);
      }
      return true;
    case SequencerDirection::PingPong:
      // This test comes before any turn, so a refused move leaves `upwards` as it was. A
      // once-traversal of a single step going upwards also ends here, ahead of the `last == 0`
      // case.
      if (once && ((state.upwards && from >= last) || (!state.upwards && from == 0))) {
        return false;
      }
      if (last == 0) {
        to = 0;
        return true;
      }
      // Turning before moving plays each end step once: four steps run 0 1 2 3 2 1 0 1. A turn
      // does not set `wrapped`; only the forward and reverse directions do.
      if (state.upwards && from >= last) state.upwards = false;
      if (!state.upwards && from == 0) state.upwards = true;
      to =
          state.upwards ? static_cast<std::uint8_t>(from + 1) : static_cast<std::uint8_t>(from - 1);
      return true;
  }
  return false;
}

// The `ended` flag lasts until the next outputs, while the pause reason stays and makes a later
// start go back to the reset step.
void end_sequence(ControlSequencerState& state) noexcept {
  state.ended = true;
  state.running = false;
  state.pause = Pause::Ended;
}

// Makes `step` current with its record latched.
void latch_step(ControlSequencerState& state, std::uint8_t step, const ControlSequencerStage& stage,
                bool phase_reset) noexcept {
  state.current = step;
  // Phase grows by the step rate in Hz per call, so a step lasts time_scale * voice rate / step
  // rate calls: 1 * 48000 / 4 = 12000. The period is fixed on entry, so a changed time_scale waits
  // for the next entry.
  state.period = static_cast<double>(stage.time_scale) * state.rate;
  if (phase_reset) {
    state.phase = 0.0;
    state.compensation = 0.0;
  }
  state.started = true;
  state.entered = true;
  state.entered_mode = mode_of(stage);
}

// Enters `step`, moving on past skip steps. When the moves run off a
// once-traversal or every try skips, position and direction go back to
// `home`.
void enter_step(ControlSequencerState& state, std::uint8_t step, bool phase_reset,
                std::uint8_t home, bool home_upwards) noexcept {
  const bool home_wrapped = state.wrapped;
  // Twice the active count covers a full ping-pong cycle, which takes 2 * (active - 1) moves, so a
  // playable step is found from any position and direction. The bound also ends the loop when
  // every step skips.
  const std::size_t tries = 2 * static_cast<std::size_t>(state.active);
  for (std::size_t attempt = 0; attempt < tries; ++attempt) {
    const ControlSequencerStage stage = stage_record(state, step);
    const Mode mode = mode_of(stage);
    if (mode != Mode::Skip) {
      latch_step(state, step, stage, phase_reset);
      state.running = mode != Mode::Stop;
      state.pause = mode == Mode::Stop ? Pause::AtStopStep : Pause::None;
      return;
    }
    std::uint8_t next = 0;
    if (!next_step(state, step, next)) {
      state.current = home;
      state.upwards = home_upwards;
      state.started = true;
      end_sequence(state);
      return;
    }
    step = next;
  }
  state.current = home;
  state.upwards = home_upwards;
  // The search may have wrapped without finding a step, so that wrap is not reported.
  state.wrapped = home_wrapped;
  state.running = false;
  state.pause = Pause::AllSkipped;
}

void advance_sequence(ControlSequencerState& state, bool phase_reset) noexcept {
  // Position and direction are saved before next_step can turn them, so that enter_step can
  // restore both if no step can be entered.
  const std::uint8_t home = state.current;
  const bool home_upwards = state.upwards;
  std::uint8_t next = 0;
  if (!next_step(state, state.current, next)) {
    state.upwards = home_upwards;
    end_sequence(state);
    return;
  }
  enter_step(state, next, phase_reset, home, home_upwards);
}

// Back at the reset step going upwards, entered with the phase reset.
void restart_at_reset_step(ControlSequencerState& state) noexcept {
  const auto step = std::min<std::uint8_t>(state.settings.reset_stage,
                                           static_cast<std::uint8_t>(state.active - 1));
  state.current = step;
  state.upwards = true;
  enter_step(state, step, true, step, true);
}

// A step chosen directly: entered without skipping; a running sequencer
// keeps running unless the step is a Stop step.
void select_step(ControlSequencerState& state, std::uint8_t step) noexcept {
  const ControlSequencerStage stage = stage_record(state, step);
  // A Skip step chosen this way does become current, but its latched mode is not Normal, so its
  // gate stays low.
  latch_step(state, step, stage, true);
  if (mode_of(stage) == Mode::Stop) {
    state.running = false;
    state.pause = Pause::AtStopStep;
  } else if (state.running) {
    state.pause = Pause::None;
  } else {
    // This replaces an earlier AtStopStep or Ended reason, so the next start plays on from the
    // chosen step instead of advancing or resetting.
    state.pause = Pause::Stopped;
  }
}

void resume_from_start(ControlSequencerState& state) noexcept {
  switch (state.pause) {
    case Pause::None:
    case Pause::Stopped:
      // The phase is untouched, so a stopped step continues from where it was halted.
      state.running = true;
      state.pause = Pause::None;
      break;
    case Pause::AtStopStep:
      // Merely setting `running` would stay on the Stop step, so start has to move off it.
      advance_sequence(state, true);
      break;
    case Pause::Ended:
    case Pause::AllSkipped:
      state.wrapped = false;
      state.ended = false;
      restart_at_reset_step(state);
      break;
  }
}

std::uint8_t address_step(float address, std::uint8_t active) noexcept {
  // Halves round away from zero, so 2.5 selects step 3. Clamping happens before the narrowing
  // cast, so -4 gives step 0, a large address gives the last active step, and non-finite ones give
  // step 0.
  const double rounded = std::isfinite(address) ? std::round(static_cast<double>(address)) : 0.0;
  return static_cast<std::uint8_t>(std::clamp(rounded, 0.0, static_cast<double>(active - 1)));
}

}  // namespace

ControlSequencerSettings sanitize_control_sequencer_settings(
    const ControlSequencerSettings& settings) noexcept {
  ControlSequencerSettings out = settings;
  out.rate = sequencer_setting(settings.rate, 0.0f, 1000.0f, 4.0f);
  out.threshold = sequencer_setting(settings.threshold, -16.0f, 16.0f, 0.5f);
  out.hysteresis = sequencer_setting(settings.hysteresis, 0.0f, 32.0f, 0.0f);
  out.stages = settings.stages == 0
                   ? std::uint8_t{1}
                   : std::min<std::uint8_t>(settings.stages, kControlSequencerMaxSteps);
  // `stages` must be raised to at least 1 first, or `stages - 1` would turn into 255 and let any
  // reset step through.
  out.reset_stage =
      std::min<std::uint8_t>(settings.reset_stage, static_cast<std::uint8_t>(out.stages - 1));
  return out;
}

ControlSequencerSettings sanitize_control_sequencer_settings_for_stages(
    const ControlSequencerSettings& settings, std::uint64_t available) noexcept {
  ControlSequencerSettings out = sanitize_control_sequencer_settings(settings);
  const std::uint64_t limit =
      available == 0 ? 1 : std::min<std::uint64_t>(available, kControlSequencerMaxSteps);
  out.stages = static_cast<std::uint8_t>(std::min<std::uint64_t>(out.stages, limit));
  // The reset step is limited again because `stages` may just have shrunk: 4 stages with reset
  // step 3 and 2 available become 2 stages with reset step 1.
  out.reset_stage =
      std::min<std::uint8_t>(out.reset_stage, static_cast<std::uint8_t>(out.stages - 1));
  return out;
}

ControlSequencerStage sanitize_control_sequencer_stage(
    const ControlSequencerStage& stage) noexcept {
  ControlSequencerStage out;
  out.value1 = sequencer_setting(stage.value1, -1.0e6f, 1.0e6f, 0.0f);
  out.value2 = sequencer_setting(stage.value2, -1.0e6f, 1.0e6f, 0.0f);
  out.value3 = sequencer_setting(stage.value3, -1.0e6f, 1.0e6f, 0.0f);
  out.time_scale = sequencer_setting(stage.time_scale, 0.125f, 128.0f, 1.0f);
  out.duty = sequencer_setting(stage.duty, 0.0f, 1.0f, 0.5f);
  out.mode = stage.mode;
  return out;
}

ControlSequencerState control_sequencer_new(double rate, std::uint8_t steps,
                                            std::span<const float> controls,
                                            std::span<const bool> input_connected) {
  ControlSequencerState state;
  state.step_count =
      steps == 0 ? std::uint8_t{1} : std::min<std::uint8_t>(steps, kControlSequencerMaxSteps);
  state.rate = sequencer_rate(rate);
  state.clock_connected = sequencer_port_connected(input_connected, 0);
  state.reset_connected = sequencer_port_connected(input_connected, 1);
  state.address_connected = sequencer_port_connected(input_connected, 3);
  state.start_connected = sequencer_port_connected(input_connected, 5);
  state.stop_connected = sequencer_port_connected(input_connected, 6);
  for (std::size_t i = 0; i < kControlSequencerMaxSteps; ++i) {
    state.trigger_connected[i] =
        sequencer_port_connected(input_connected, kControlSequencerSharedInputs + i);
  }
  // The step count must be set before this call, which reads records up to it, and the rate too,
  // as the starting period is taken from it.
  control_sequencer_restart(state, controls);
  return state;
}

void control_sequencer_restart(ControlSequencerState& state, std::span<const float> controls) {
  read_controls(state, controls);
  state.current = state.settings.reset_stage;
  state.upwards = true;
  // No step has been entered yet, so this gives the phase output a nonzero divisor until
  // latch_step sets a real period.
  state.period = state.rate;
  state.phase = 0.0;
  state.compensation = 0.0;
  state.clock_latch = false;
  state.reset_latch = false;
  state.start_latch = false;
  state.stop_latch = false;
  state.trigger_latches.fill(false);
  // The reset step is current but not entered; control_sequencer_step enters it later, at once on
  // the internal clock or at the first rising edge of a connected one.
  state.started = false;
  state.running = true;
  state.pause = Pause::None;
  state.entered_mode = Mode::Normal;
  state.entered = false;
  state.wrapped = false;
  state.ended = false;
}

void control_sequencer_step(ControlSequencerState& state, std::span<const float> inputs,
                            std::span<const float> controls, std::span<float> outputs) {
  // 1. Settings, records and the active count.
  read_controls(state, controls);
  const std::size_t n = state.step_count;
  require_node_slots(inputs.size(), kControlSequencerSharedInputs + n, "inputs");
  require_node_slots(outputs.size(), kControlSequencerSharedOutputs + n, "outputs");
  // If the active count drops from 8 to 4 while step 6 plays, the position folds to 2. A started
  // sequence enters that step with its phase reset; otherwise only the position moves.
  const std::uint8_t wrapped_current = static_cast<std::uint8_t>(state.current % state.active);
  if (wrapped_current != state.current) {
    if (state.started) {
      select_step(state, wrapped_current);
    } else {
      state.current = wrapped_current;
    }
  }

  // 2. Edges.
  const float t = state.settings.threshold;
  const float w = state.settings.hysteresis;
  const bool clock = schmitt_edge(state.clock_latch, inputs[0], state.clock_connected, t, w).rising;
  const bool reset = schmitt_edge(state.reset_latch, inputs[1], state.reset_connected, t, w).rising;
  const bool start = schmitt_edge(state.start_latch, inputs[5], state.start_connected, t, w).rising;
  const bool stop = schmitt_edge(state.stop_latch, inputs[6], state.stop_connected, t, w).rising;
  int triggered = -1;
  // Triggers of inactive steps still update their latches, but cannot select. With several rises
  // in one call the highest step wins.
  for (std::size_t i = 0; i < n; ++i) {
    const bool rose =
        schmitt_edge(state.trigger_latches[i], inputs[kControlSequencerSharedInputs + i],
                     state.trigger_connected[i], t, w)
            .rising;
    if (rose && i < state.active) triggered = static_cast<int>(i);
  }
  const bool enabled = inputs[2] >= 0.5f;

  // 3. One action, by priority.
  bool follow_clock = false;
  // Lower-priority edges in the same call are dropped, not kept for later. These actions ignore
  // `enabled`, which holds back only clocked moves and the first entry.
  if (reset) {
    state.entered = false;
    state.wrapped = false;
    state.ended = false;
    restart_at_reset_step(state);
  } else if (stop) {
    state.running = false;
    state.entered = false;
    state.pause = Pause::Stopped;
  } else if (triggered >= 0) {
    select_step(state, static_cast<std::uint8_t>(triggered));
  } else if (state.address_connected) {
    const std::uint8_t s = address_step(inputs[3], state.active);
    const bool select = s != state.current || !state.started;
    if (select) select_step(state, s);
    if (start) {
      // With an address connected, start does not move off a Stop step; a new address, trigger or
      // reset has to.
      if (state.pause != Pause::AtStopStep) {
        state.running = true;
        state.pause = Pause::None;
      }
    } else if (!select) {
      follow_clock = true;
    }
  } else if (start) {
    resume_from_start(state);
  } else {
    follow_clock = true;
  }
  if (follow_clock && enabled && state.running) {
    if (state.started) {
      // The first clock edge enters the reset step instead of advancing, so that step is not
      // passed over.
      if (clock && state.clock_connected && !state.address_connected) advance_sequence(state, true);
    } else if (!state.clock_connected || clock) {
      restart_at_reset_step(state);
    }
  }

  // 4. The internal rate.
  const float rate_offset = std::isfinite(inputs[4]) ? inputs[4] : 0.0f;
  const float rate = std::clamp(state.settings.rate + rate_offset, 0.0f, 1000.0f);

  // 5. Outputs.
  const ControlSequencerStage stage = stage_record(state, state.current);
  outputs[0] = stage.value1 * controls[8] + controls[11];
  outputs[1] = stage.value2 * controls[9] + controls[12];
  outputs[2] = stage.value3 * controls[10] + controls[13];
  outputs[3] = static_cast<float>(state.current);
  bool gate = false;
  if (enabled && state.started && state.running && state.entered_mode == Mode::Normal) {
    gate = state.clock_connected
               ? state.clock_latch
               : rate > 0.0f && static_cast<double>(stage.duty) * state.period > state.phase;
  }
  outputs[4] = gate ? 1.0f : 0.0f;
  outputs[5] = state.entered ? 1.0f : 0.0f;
  outputs[6] = state.wrapped ? 1.0f : 0.0f;
  outputs[7] = state.running ? 0.0f : 1.0f;
  outputs[8] = state.clock_connected ? 0.0f : static_cast<float>(state.phase / state.period);
  outputs[9] = state.ended ? 1.0f : 0.0f;
  if (enabled) outputs[kControlSequencerSharedOutputs + state.current] = 1.0f;
  // Clearing before the internal clock runs lets the flags it raises survive until the next call's
  // outputs.
  state.entered = false;
  state.wrapped = false;
  state.ended = false;

  // 6. The internal clock.
  if (!state.clock_connected && enabled && state.started && state.running) {
    // Compensated summation carries the rounding error of each addition into the next, so long
    // steps do not drift.
    const double increment = static_cast<double>(rate) - state.compensation;
    const double sum = state.phase + increment;
    state.compensation = (sum - state.phase) - increment;
    state.phase = sum;
    if (state.phase >= state.period) {
      // The overshoot is kept and advance_sequence is told not to reset the phase, so step lengths
      // stay right on average when the period is not a multiple of the rate.
      state.phase -= state.period;
      if (!state.address_connected) advance_sequence(state, false);
    }
  }
}

}  // namespace veltrane::synth
