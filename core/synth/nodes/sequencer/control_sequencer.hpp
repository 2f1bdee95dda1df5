// The control sequencer: up to 32 steps of three value rows, each step with
// its own duration and gate fraction and a mode (normal, skip, stop), played
// forward, reverse or ping-pong, once or looping, on its own clock or an
// external one, and steered by reset, start, stop, address and per-step
// triggers. Plain state of fixed size; allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veltrane::synth {

inline constexpr std::size_t kControlSequencerMaxSteps = 32;
// Inputs: clock, reset, enable, address, rate_offset, start, stop, then one
// trigger per step. Outputs: row1, row2, row3, index, gate, entered, wrapped,
// stopped, phase, ended, then one stage gate per step. Controls: 14 shared
// (rate, active steps, reset step, direction, threshold, hysteresis, "Reset
// on note", traversal, three row gains, three row offsets), then six per
// step (three values, duration multiplier, gate fraction, mode).
inline constexpr std::size_t kControlSequencerSharedInputs = 7;
inline constexpr std::size_t kControlSequencerSharedOutputs = 10;
inline constexpr std::size_t kControlSequencerSharedControls = 14;
inline constexpr std::size_t kControlSequencerControlsPerStep = 6;
inline constexpr std::size_t kControlSequencerNoteResetControl = 6;

enum class SequencerDirection : std::uint8_t { Forward = 0, Reverse = 1, PingPong = 2 };
enum class SequencerStepMode : std::uint8_t { Normal = 0, Skip = 1, Stop = 2 };
enum class SequencerPause : std::uint8_t {
  None = 0,
  Stopped = 1,
  AtStopStep = 2,
  Ended = 3,
  AllSkipped = 4,
};

struct ControlSequencerSettings {
  float rate = 4.0f;
  float threshold = 0.5f;
  float hysteresis = 0.0f;
  std::uint8_t stages = 1;
  std::uint8_t reset_stage = 0;
  // Copied unchanged by the sanitisers: the direction (0 forward, 1
  // reverse, 2 ping-pong) and the traversal (1 loop, 0 once).
  std::uint8_t direction = 0;
  std::uint8_t loop = 1;
};

struct ControlSequencerStage {
  float value1 = 0.0f;
  float value2 = 0.0f;
  float value3 = 0.0f;
  float time_scale = 1.0f;
  float duty = 0.5f;
  // Copied unchanged: 0 normal, 1 skip, 2 stop.
  std::uint8_t mode = 0;
};

// Defaults for non-finite values, then the clamps; stages 0 reads 1, at most
// 32; the reset stage below the stage count.
ControlSequencerSettings sanitize_control_sequencer_settings(
    const ControlSequencerSettings& settings) noexcept;
// The same, and the stage count at most the `available` stage records (0
// reads 1, at most 32).
ControlSequencerSettings sanitize_control_sequencer_settings_for_stages(
    const ControlSequencerSettings& settings, std::uint64_t available) noexcept;
ControlSequencerStage sanitize_control_sequencer_stage(const ControlSequencerStage& stage) noexcept;

struct ControlSequencerState {
  // The authored step records as last read from the controls, unsanitised.
  std::array<ControlSequencerStage, kControlSequencerMaxSteps> stages{};
  std::uint8_t step_count = 1;
  std::uint8_t stored_stages = 0;
  double rate = 48000.0;
  // The entered step's period (duration multiplier x rate) and the clock's
  // position in it, in samples x hertz, with its running error.
  double period = 48000.0;
  double phase = 0.0;
  double compensation = 0.0;
  ControlSequencerSettings settings;
  SequencerPause pause = SequencerPause::None;
  SequencerStepMode entered_mode = SequencerStepMode::Normal;
  bool clock_latch = false;
  bool reset_latch = false;
  bool start_latch = false;
  bool stop_latch = false;
  std::array<bool, kControlSequencerMaxSteps> trigger_latches{};
  bool upwards = true;
  SequencerDirection direction = SequencerDirection::Forward;
  std::uint8_t current = 0;
  std::uint8_t active = 1;
  bool started = false;
  bool running = true;
  bool entered = false;
  bool wrapped = false;
  bool ended = false;
  bool clock_connected = false;
  bool reset_connected = false;
  bool address_connected = false;
  bool start_connected = false;
  bool stop_connected = false;
  std::array<bool, kControlSequencerMaxSteps> trigger_connected{};
};

// `steps` is the node's step count (1..=32); `input_connected[p]` tells
// whether input port p has a cable.
ControlSequencerState control_sequencer_new(double rate, std::uint8_t steps,
                                            std::span<const float> controls,
                                            std::span<const bool> input_connected);

// One sample. Needs the shared ports and controls and one input and one
// output per step.
void control_sequencer_step(ControlSequencerState& state, std::span<const float> inputs,
                            std::span<const float> controls, std::span<float> outputs);

// Voice reset, and note start when "Reset on note" is high: back at the reset
// step, upwards, phase 0, latches cleared, not started, no pause.
void control_sequencer_restart(ControlSequencerState& state, std::span<const float> controls);

inline bool control_sequencer_restarts_on_note(float target) noexcept { return target >= 0.5f; }

}  // namespace veltrane::synth
