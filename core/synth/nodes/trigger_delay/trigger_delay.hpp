// The trigger delay node: up to 32 lanes, each turning a rising trigger into
// a pulse of a set width after a set delay, counted in exact samples. Lanes
// run independently, all follow lane 1's trigger (parallel), or each fired
// event arrives at the next lane in the same sample (series). Plain state;
// allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/synth/nodes/trigger_delay/trigger_time.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kTriggerDelayMaxLanes = 32;
// Inputs: reset, enable, then per lane trigger, delay offset, width offset.
// Outputs: any_busy, any_event, then per lane gate, event, busy. Controls:
// coupling, "Reset bank on note", then six per lane.
inline constexpr std::size_t kTriggerDelaySharedPorts = 2;
inline constexpr std::size_t kTriggerDelayPortsPerLane = 3;
inline constexpr std::size_t kTriggerDelaySharedControls = 2;
inline constexpr std::size_t kTriggerDelayControlsPerLane = 6;
inline constexpr std::size_t kTriggerDelayNoteResetControl = 1;

enum class TriggerCoupling : std::uint8_t { Independent = 0, Parallel = 1, Series = 2 };

// Busy retrigger policy: 0 ignore, 1 restart, 2 extend.
struct TriggerLaneSettings {
  float delay = 0.0f;
  float width = 10.0f;
  float threshold = 0.5f;
  float hysteresis = 0.0f;
  float level = 1.0f;
  std::uint8_t policy = 1;
};

// One lane's running job. Busy while pending or pulsing.
struct TriggerLaneState {
  std::uint64_t countdown = 0;
  std::uint64_t pending_width = 0;
  std::uint64_t remaining = 0;
  bool pending = false;
  bool chained = false;
};

// Defaults for non-finite fields, then the clamps; the policy is copied.
TriggerLaneSettings sanitize_trigger_lane_settings(const TriggerLaneSettings& settings) noexcept;

// A trigger arrives: an idle lane, or a busy one under policy 1, starts a new
// pending pulse (a running pulse is cut); policy 0 ignores a busy lane; any
// other policy extends the pending or running width.
void trigger_lane_arm(TriggerLaneState& lane, std::uint64_t delay_frames,
                      std::uint64_t width_frames, bool chained, std::uint8_t policy) noexcept;

inline bool trigger_lane_busy(const TriggerLaneState& lane) noexcept {
  return lane.pending || lane.remaining > 0;
}

// The busy policy a lane's control selects: 0 ignore, 2 extend, anything else
// restart.
std::uint8_t trigger_policy_of(float control) noexcept;

struct TriggerDelayState {
  std::array<TriggerLaneState, kTriggerDelayMaxLanes> lanes{};
  std::array<bool, kTriggerDelayMaxLanes> trigger_latches{};
  std::array<TriggerLaneSettings, kTriggerDelayMaxLanes> settings{};
  // Lane 1's trigger always counts: it follows the note gate without a cable.
  std::array<bool, kTriggerDelayMaxLanes> trigger_connected{};
  bool reset_latch = false;
  bool reset_connected = false;
  std::uint8_t lane_count = 1;
  std::uint8_t authored_lanes = 1;
  TriggerTimeConverter converter;
};

// `lanes` is the node's channel count (0 reads as 1); `input_connected[p]`
// tells whether input port p has a cable.
TriggerDelayState trigger_delay_new(float rate, std::uint8_t lanes,
                                    std::span<const bool> input_connected) noexcept;

// One sample. Needs the ports and controls of every lane.
void trigger_delay_step(TriggerDelayState& state, std::span<const float> inputs,
                        std::span<const float> controls, std::span<float> outputs);

// Voice reset, and note start when "Reset bank on note" is high: every job,
// every latch and the reset latch cleared.
void trigger_delay_restart(TriggerDelayState& state) noexcept;

inline bool trigger_delay_restarts_on_note(float target) noexcept { return target >= 0.5f; }

}  // namespace veltrane::synth
