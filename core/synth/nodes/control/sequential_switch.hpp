// The sequential switch: steps through up to 16 stages on a clock (forward,
// reverse or ping-pong), or follows an address input, and passes the selected
// input through its channel gain and the output gain and offset. One kernel
// serves the binary32 node and the binary64 form held by `WideValue`. States
// are plain values; nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace veltrane::synth {

inline constexpr std::size_t kSequentialSwitchMaxStages = 16;
// Inputs: clock, reset, enable, address, then one per channel. Outputs:
// value, index, changed, wrapped, then one stage gate per channel. Controls:
// active stages, reset stage, direction, threshold, hysteresis width,
// "Reset on note", output gain, output offset, then one gain per channel.
inline constexpr std::size_t kSequentialSwitchSharedInputs = 4;
inline constexpr std::size_t kSequentialSwitchSharedOutputs = 4;
inline constexpr std::size_t kSequentialSwitchSharedControls = 8;
inline constexpr std::size_t kSequentialSwitchNoteResetControl = 5;

enum class SwitchDirection : std::uint8_t { Forward, Reverse, PingPong };

// The settings as the first five controls give them: three bytes (each
// control truncated into 0..=255, NaN reading 0; directions other than 1 and
// 2 read as 0), the threshold and the hysteresis width.
struct SwitchSettingsReading {
  std::uint8_t channels = 0;
  std::uint8_t start = 0;
  std::uint8_t mode = 0;
  float threshold = 0.5f;
  float width = 0.0f;
};

// The controls must number at least 5.
SwitchSettingsReading read_switch_settings_f32(std::span<const float> controls);
SwitchSettingsReading read_switch_settings_f64(std::span<const double> controls);

struct SequentialSwitchSettings {
  std::uint8_t stage_count = 1;
  std::uint8_t reset_stage = 0;
  SwitchDirection direction = SwitchDirection::Forward;
  float threshold = 0.5f;
  float width = 0.0f;
};

// Stage count 0 gives 1, at most 16; the reset stage below the count; the
// threshold into -16..=16 (0.5 when not finite); the width into 0..=32 (0).
SequentialSwitchSettings sanitize_sequential_switch_settings(
    const SwitchSettingsReading& reading) noexcept;

struct SequentialSwitchState {
  SequentialSwitchSettings settings;
  std::uint8_t stage = 0;
  // Ping-pong's current way.
  bool upwards = true;
  bool clock_latch = false;
  bool reset_latch = false;
  // Which of clock, reset and address have a cable (from construction).
  bool clock_connected = false;
  bool reset_connected = false;
  bool address_connected = false;
};

// From the node's controls, at its reset stage. `input_connected[p]` tells
// whether input port p has a cable; ports beyond the span count as free.
SequentialSwitchState sequential_switch_new(std::span<const float> controls,
                                            std::span<const bool> input_connected);
SequentialSwitchState sequential_switch_new(std::span<const double> controls,
                                            std::span<const bool> input_connected);

// One sample. `Value` is the signal precision (float or double), `Control`
// the node's control precision. Needs at least 4 inputs and 4 outputs, and
// the selected stage's input, channel gain and stage output.
void sequential_switch_step(SequentialSwitchState& state, std::span<const float> inputs,
                            std::span<const float> controls, std::span<float> outputs);
void sequential_switch_step(SequentialSwitchState& state, std::span<const double> inputs,
                            std::span<const double> controls, std::span<double> outputs);
void sequential_switch_step(SequentialSwitchState& state, std::span<const double> inputs,
                            std::span<const float> controls, std::span<double> outputs);

// Voice reset, and note start when "Reset on note" is high: settings read
// again, the stage back to the reset stage, upwards, both latches cleared.
void sequential_switch_restart(SequentialSwitchState& state, std::span<const float> controls);
void sequential_switch_restart(SequentialSwitchState& state, std::span<const double> controls);

inline bool sequential_switch_restarts_on_note(float reset_on_note_target) noexcept {
  return reset_on_note_target >= 0.5f;
}

}  // namespace veltrane::synth
