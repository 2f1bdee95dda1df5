/*
 * Runs a bank of trigger lanes one sample at a time, each lane counting down a delay and then a
 * pulse width in whole samples. A step refreshes the lane settings from the controls, updates the
 * trigger and reset latches, and then either reports a reset or paused bank or arms and advances
 * the lanes in ascending order. That order matters because an event can arm the next lane within
 * the same sample. Jobs and latches persist in TriggerDelayState, while the settings are rebuilt
 * on each step.
 */
#include "core/synth/nodes/trigger_delay/trigger_delay.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "core/synth/nodes/control/edges.hpp"
#include "core/synth/nodes/control/kernel_bounds.hpp"

namespace veltrane::synth {
namespace {

float lane_setting(float value, float lower, float upper, float fallback) noexcept {
  // std::clamp would pass NaN through, so non-finite values are replaced first. Infinity therefore
  // gives the fallback, not the upper limit.
  return std::isfinite(value) ? std::clamp(value, lower, upper) : fallback;
}

TriggerCoupling coupling_of(float control) noexcept {
  switch (base::saturating_cast<std::uint8_t>(control)) {
    case 0:
      return TriggerCoupling::Independent;
    case 2:
      return TriggerCoupling::Series;
    default:
      return TriggerCoupling::Parallel;
  }
}

bool trigger_port_connected(std::span<const bool> connected, std::size_t port) noexcept {
  return port < connected.size() && connected[port];
}

}  // namespace

TriggerLaneSettings sanitize_trigger_lane_settings(const TriggerLaneSettings& settings) noexcept {
  TriggerLaneSettings out;
  out.delay = lane_setting(settings.delay, 0.0f, 60000.0f, 0.0f);
  out.width = lane_setting(settings.width, 0.0f, 60000.0f, 10.0f);
  out.threshold = lane_setting(settings.threshold, -16.0f, 16.0f, 0.5f);
  out.hysteresis = lane_setting(settings.hysteresis, 0.0f, 32.0f, 0.0f);
  out.level = lane_setting(settings.level, -16.0f, 16.0f, 1.0f);
  out.policy = settings.policy;
  return out;
}

void trigger_lane_arm(TriggerLaneState& lane, std::uint64_t delay_frames,
                      std::uint64_t width_frames, bool chained, std::uint8_t policy) noexcept {
  // Extending takes the longer width, not the sum, and ignores the new delay: 100 samples pending
  // and a request for 250 give 250, while a request for 50 leaves 100.
  if (trigger_lane_busy(lane) && policy != 1) {
    if (policy == 0) return;
    if (lane.pending) {
      lane.pending_width = std::max(lane.pending_width, width_frames);
    } else {
      lane.remaining = std::max(lane.remaining, width_frames);
    }
    return;
  }
  lane.pending = true;
  lane.countdown = delay_frames;
  lane.pending_width = width_frames;
  // Keeps pending and remaining from both being active. The old pulse ends at once, but with a
  // delay of 0 the new one starts in the same step and the gate shows no gap.
  lane.remaining = 0;
  lane.chained = chained;
}

std::uint8_t trigger_policy_of(float control) noexcept {
  const auto value = base::saturating_cast<std::uint8_t>(control);
  return value == 0 || value == 2 ? value : std::uint8_t{1};
}

TriggerDelayState trigger_delay_new(float rate, std::uint8_t lanes,
                                    std::span<const bool> input_connected) noexcept {
  TriggerDelayState state;
  const std::uint8_t count =
      lanes == 0 ? std::uint8_t{1} : std::min<std::uint8_t>(lanes, kTriggerDelayMaxLanes);
  state.lane_count = count;
  state.authored_lanes = count;
  state.converter = trigger_time_converter_new(rate);
  state.reset_connected = trigger_port_connected(input_connected, 0);
  for (std::size_t j = 0; j < kTriggerDelayMaxLanes; ++j) {
    state.trigger_connected[j] =
        j == 0 || trigger_port_connected(input_connected,
                                         kTriggerDelaySharedPorts + kTriggerDelayPortsPerLane * j);
  }
  return state;
}

void trigger_delay_step(TriggerDelayState& state, std::span<const float> inputs,
                        std::span<const float> controls, std::span<float> outputs) {
  const std::size_t m = state.lane_count;
  require_node_slots(inputs.size(), kTriggerDelaySharedPorts + kTriggerDelayPortsPerLane * m,
                     "inputs");
  require_node_slots(outputs.size(), kTriggerDelaySharedPorts + kTriggerDelayPortsPerLane * m,
                     "outputs");
  require_node_slots(controls.size(), kTriggerDelaySharedControls, "controls");
  const TriggerCoupling coupling = coupling_of(controls[0]);

  // The control count check above has to come first, since this unsigned subtraction would wrap
  // below two controls. With 14 controls, (14 - 2) / 6 allows two authored lanes; later ones get
  // default settings.
  const std::size_t authored =
      std::min<std::size_t>(state.authored_lanes, (controls.size() - kTriggerDelaySharedControls) /
                                                      kTriggerDelayControlsPerLane);
  for (std::size_t j = 0; j < kTriggerDelayMaxLanes; ++j) {
    if (j >= authored) {
      state.settings[j] = TriggerLaneSettings{};
      continue;
    }
    const float* lane = &controls[kTriggerDelaySharedControls + kTriggerDelayControlsPerLane * j];
    // Policy is the fifth control and level the sixth, but the struct holds level before policy,
    // hence the swapped indices.
    state.settings[j] = sanitize_trigger_lane_settings(
        {lane[0], lane[1], lane[2], lane[3], lane[5], trigger_policy_of(lane[4])});
  }

  // Edges are taken before the reset and enable tests, so a trigger that rises while the bank is
  // held is spent there and not saved for later.
  std::array<bool, kTriggerDelayMaxLanes> rose{};
  for (std::size_t j = 0; j < m; ++j) {
    const TriggerLaneSettings& settings = state.settings[j];
    rose[j] = schmitt_edge(state.trigger_latches[j],
                           inputs[kTriggerDelaySharedPorts + kTriggerDelayPortsPerLane * j],
                           state.trigger_connected[j], settings.threshold, settings.hysteresis)
                  .rising;
  }

  const bool reset = fixed_rising_edge(state.reset_latch, inputs[0], state.reset_connected);
  if (reset) state.lanes.fill(TriggerLaneState{});

  bool any_busy = false;
  // Returning here freezes the countdowns and pulses of a disabled bank, which resume where they
  // stopped. After a reset the lanes are already empty, so every busy value is 0.
  if (reset || inputs[1] < 0.5f) {
    for (std::size_t j = 0; j < m; ++j) {
      const bool busy = trigger_lane_busy(state.lanes[j]);
      outputs[kTriggerDelaySharedPorts + kTriggerDelayPortsPerLane * j + 2] = busy ? 1.0f : 0.0f;
      any_busy = any_busy || busy;
    }
    outputs[0] = any_busy ? 1.0f : 0.0f;
    return;
  }

  bool any_event = false;
  bool carry = false;
  for (std::size_t j = 0; j < m; ++j) {
    TriggerLaneState& lane = state.lanes[j];
    const TriggerLaneSettings& settings = state.settings[j];
    const std::size_t port = kTriggerDelaySharedPorts + kTriggerDelayPortsPerLane * j;
    if (rose[j] || (rose[0] && coupling == TriggerCoupling::Parallel) || carry) {
      // Setting and offset are added in milliseconds and rounded up to whole samples: 0.5 ms at
      // 44100 Hz is 22.05, so 23.
      const std::uint64_t delay =
          trigger_time_samples(state.converter, settings.delay, inputs[port + 1]);
      const std::uint64_t width =
          trigger_time_samples(state.converter, settings.width, inputs[port + 2]);
      trigger_lane_arm(lane, delay, width, carry || coupling == TriggerCoupling::Series,
                       settings.policy);
    }
    // The test comes before the decrement, so a delay of 3 and a width of 2 armed at sample 0 fire
    // at sample 3, hold the gate through samples 3 and 4, and drop it at 5. A width of 0 still
    // gives an event, with the gate low.
    const bool event = lane.pending && lane.countdown == 0;
    std::uint64_t pulse = lane.remaining;
    if (event) {
      lane.pending = false;
      pulse = lane.pending_width;
    }
    const bool busy = pulse > 0 || lane.pending;
    outputs[port] = pulse > 0 ? settings.level : 0.0f;
    outputs[port + 1] = event ? 1.0f : 0.0f;
    outputs[port + 2] = busy ? 1.0f : 0.0f;
    if (lane.countdown > 0) --lane.countdown;
    lane.remaining = pulse > 0 ? pulse - 1 : 0;
    any_busy = any_busy || busy;
    any_event = any_event || event;
    // The lane's own chained flag decides, as set when it was armed, so changing the coupling does
    // not alter a job already running. A carry from the last lane goes nowhere.
    carry = event && lane.chained;
  }
  outputs[0] = any_busy ? 1.0f : 0.0f;
  outputs[1] = any_event ? 1.0f : 0.0f;
}

// Settings, connections, lane counts and the time converter stay as they are.
void trigger_delay_restart(TriggerDelayState& state) noexcept {
  state.lanes.fill(TriggerLaneState{});
  state.trigger_latches.fill(false);
  state.reset_latch = false;
}

}  // namespace veltrane::synth
