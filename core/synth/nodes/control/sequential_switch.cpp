/*
 * Moves a selected stage on clock edges or to an address, then passes that stage's input through
 * its gain to the output. Each step reads and sanitises the controls again, lets the advance
 * decide the stage from the latches and inputs, and then writes outputs for the stage just
 * reached, so a clock edge is heard on its own sample. The public overloads only pick signal and
 * control precision for shared templates. Stage, ping-pong direction and latches persist between
 * samples; construction and restart set the stage from the sanitised reset stage.
 */
#include "core/synth/nodes/control/sequential_switch.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "core/synth/nodes/control/edges.hpp"
#include "core/synth/nodes/control/kernel_bounds.hpp"

namespace veltrane::synth {
namespace {

template <class Control>
SwitchSettingsReading read_settings(std::span<const Control> controls) {
  // Covers only the five controls read here; the step separately checks that the gain controls
  // exist.
  require_node_slots(controls.size(), 5, "controls");
  SwitchSettingsReading reading;
  reading.channels = base::saturating_cast<std::uint8_t>(controls[0]);
  reading.start = base::saturating_cast<std::uint8_t>(controls[1]);
  const auto mode = base::saturating_cast<std::uint8_t>(controls[2]);
  // An unknown direction becomes 0, which sanitising maps to forward: a control of 2.9 truncates
  // to 2 and gives ping-pong, while 3 gives forward.
  reading.mode = mode == 1 || mode == 2 ? mode : 0;
  reading.threshold = static_cast<float>(controls[3]);
  reading.width = static_cast<float>(controls[4]);
  return reading;
}

bool port_connected(std::span<const bool> input_connected, std::size_t port) noexcept {
  return port < input_connected.size() && input_connected[port];
}

template <class Control>
SequentialSwitchState make(std::span<const Control> controls,
                           std::span<const bool> input_connected) {
  SequentialSwitchState state;
  state.clock_connected = port_connected(input_connected, 0);
  state.reset_connected = port_connected(input_connected, 1);
  state.address_connected = port_connected(input_connected, 3);
  state.settings = sanitize_sequential_switch_settings(read_settings(controls));
  // Starting directly on the reset stage means the first sample reports no change unless an input
  // or a control moves the switch.
  state.stage = state.settings.reset_stage;
  return state;
}

// Cable flags are kept. With the latches cleared, a clock still high on the next sample counts as
// a rise, so an enabled, unaddressed switch with several stages leaves the reset stage at once.
template <class Control>
void restart(SequentialSwitchState& state, std::span<const Control> controls) {
  state.settings = sanitize_sequential_switch_settings(read_settings(controls));
  state.stage = std::min<std::uint8_t>(state.settings.reset_stage,
                                       static_cast<std::uint8_t>(state.settings.stage_count - 1));
  state.upwards = true;
  state.clock_latch = false;
  state.reset_latch = false;
}

struct Advance {
  std::uint8_t stage = 0;
  bool changed = false;
  bool wrapped = false;
};

// Steps 1 to 5: where the switch stands after this sample.
template <class Value>
Advance advance(SequentialSwitchState& state, Value clock, Value reset, bool enabled,
                Value address) {
  const SequentialSwitchSettings& settings = state.settings;
  const unsigned count = settings.stage_count;
  const unsigned old = state.stage;
  // The stage count can shrink between samples, so the old stage is folded into range first: stage
  // 6 with 4 stages becomes 2. The change flag compares with the unfolded stage, so this move is
  // reported even without a clock edge.
  unsigned stage = old % count;
  bool wrapped = false;

  // Both latches are updated before any branch, so they follow their inputs while the switch is
  // disabled or addressed. A clock rise that coincides with a reset or falls in a disabled stretch
  // is used up and does not step later.
  const SchmittEdge clock_edge = schmitt_edge(state.clock_latch, clock, state.clock_connected,
                                              settings.threshold, settings.width);
  const SchmittEdge reset_edge = schmitt_edge(state.reset_latch, reset, state.reset_connected,
                                              settings.threshold, settings.width);

  // Reset comes first and works even when disabled. It lasts one sample against a connected
  // address: while enabled, the next sample follows the address again.
  if (reset_edge.rising) {
    stage = settings.reset_stage;
    state.upwards = true;
  } else if (enabled) {
    if (state.address_connected) {
      // Halves round away from zero, so 1.5 selects stage 2, and infinities select stage 0 like
      // NaN. Clamping happens while still in double because converting a negative or oversized
      // value to unsigned is undefined.
      const double rounded =
          std::isfinite(address) ? std::round(static_cast<double>(address)) : 0.0;
      stage = static_cast<unsigned>(std::clamp(rounded, 0.0, static_cast<double>(count - 1)));
    } else if (clock_edge.rising && count > 1) {
      switch (settings.direction) {
        case SwitchDirection::Forward:
          if (stage + 1 < count) {
            ++stage;
          } else {
            stage = 0;
            wrapped = true;
          }
          break;
        case SwitchDirection::Reverse:
          if (stage > 0) {
            --stage;
          } else {
            stage = count - 1;
            wrapped = true;
          }
          break;
        case SwitchDirection::PingPong:
          // The ends are tested before the stored direction, so a stage placed there by reset or
          // address turns the right way. Three stages run 0, 1, 2, 1, 0 without repeating an end,
          // and turning round does not count as a wrap.
          if (stage == count - 1) {
            state.upwards = false;
            --stage;
          } else if (stage == 0) {
            state.upwards = true;
            ++stage;
          } else if (state.upwards) {
            ++stage;
          } else {
            --stage;
          }
          break;
      }
    }
  }
  state.stage = static_cast<std::uint8_t>(stage);
  return {state.stage, stage != old, wrapped};
}

template <class Value, class Control>
void step(SequentialSwitchState& state, std::span<const Value> inputs,
          std::span<const Control> controls, std::span<Value> outputs) {
  require_node_slots(inputs.size(), kSequentialSwitchSharedInputs, "inputs");
  require_node_slots(outputs.size(), kSequentialSwitchSharedOutputs, "outputs");
  state.settings = sanitize_sequential_switch_settings(read_settings(controls));
  const bool enabled = inputs[2] >= Value(0.5);
  const Advance moved = advance(state, inputs[0], inputs[1], enabled, inputs[3]);
  outputs[1] = static_cast<Value>(moved.stage);
  outputs[2] = moved.changed ? Value(1) : Value(0);
  outputs[3] = moved.wrapped ? Value(1) : Value(0);
  // When disabled, the value and the stage gates are left as the caller passed them; index,
  // changed and wrapped have already been written.
  if (!enabled) return;
  // Stage 3 reads input 7 and gain control 11 and raises output 7. Only the selected stage's slots
  // are checked, after the stage has been stored. The gain check also covers controls 6 and 7,
  // used below as output gain and offset.
  const std::size_t input = kSequentialSwitchSharedInputs + moved.stage;
  const std::size_t gain = kSequentialSwitchSharedControls + moved.stage;
  const std::size_t gate = kSequentialSwitchSharedOutputs + moved.stage;
  require_node_slots(inputs.size(), input + 1, "inputs");
  require_node_slots(controls.size(), gain + 1, "controls");
  require_node_slots(outputs.size(), gate + 1, "outputs");
  outputs[0] =
      inputs[input] * static_cast<Value>(controls[gain]) * static_cast<Value>(controls[6]) +
      static_cast<Value>(controls[7]);
  // Only the selected gate is written, so the other gates keep what the span held before the call.
  outputs[gate] = Value(1);
}

}  // namespace

SwitchSettingsReading read_switch_settings_f32(std::span<const float> controls) {
  return read_settings(controls);
}

SwitchSettingsReading read_switch_settings_f64(std::span<const double> controls) {
  return read_settings(controls);
}

SequentialSwitchSettings sanitize_sequential_switch_settings(
    const SwitchSettingsReading& reading) noexcept {
  SequentialSwitchSettings settings;
  // The count is settled first because the reset stage is limited by it: 4 channels with start 9
  // give reset stage 3. A count of at least 1 also keeps the advance's modulo from dividing by
  // zero.
  settings.stage_count =
      reading.channels == 0
          ? 1
          : std::min<std::uint8_t>(reading.channels,
                                   static_cast<std::uint8_t>(kSequentialSwitchMaxStages));
  settings.reset_stage =
      std::min<std::uint8_t>(reading.start, static_cast<std::uint8_t>(settings.stage_count - 1));
  settings.direction = reading.mode == 1   ? SwitchDirection::Reverse
                       : reading.mode == 2 ? SwitchDirection::PingPong
                                           : SwitchDirection::Forward;
  settings.threshold =
      std::isfinite(reading.threshold) ? std::clamp(reading.threshold, -16.0f, 16.0f) : 0.5f;
  settings.width = std::isfinite(reading.width) ? std::clamp(reading.width, 0.0f, 32.0f) : 0.0f;
  return settings;
}

SequentialSwitchState sequential_switch_new(std::span<const float> controls,
                                            std::span<const bool> input_connected) {
  return make(controls, input_connected);
}

SequentialSwitchState sequential_switch_new(std::span<const double> controls,
                                            std::span<const bool> input_connected) {
  return make(controls, input_connected);
}

void sequential_switch_step(SequentialSwitchState& state, std::span<const float> inputs,
                            std::span<const float> controls, std::span<float> outputs) {
  step(state, inputs, controls, outputs);
}

void sequential_switch_step(SequentialSwitchState& state, std::span<const double> inputs,
                            std::span<const double> controls, std::span<double> outputs) {
  step(state, inputs, controls, outputs);
}

// Mixed form: the signal path runs in double while the controls stay binary32 and are widened
// where the output is computed.
void sequential_switch_step(SequentialSwitchState& state, std::span<const double> inputs,
                            std::span<const float> controls, std::span<double> outputs) {
  step(state, inputs, controls, outputs);
}

void sequential_switch_restart(SequentialSwitchState& state, std::span<const float> controls) {
  restart(state, controls);
}

void sequential_switch_restart(SequentialSwitchState& state, std::span<const double> controls) {
  restart(state, controls);
}

}  // namespace veltrane::synth
