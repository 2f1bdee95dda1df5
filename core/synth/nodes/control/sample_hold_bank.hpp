// The sample-and-hold bank: up to 32 lanes that each capture (or track) a
// signal on their own clock, with per-lane Schmitt thresholds, resets and a
// live gain and offset on the held value. One kernel serves the binary32 node
// and its binary64 twin; states are plain values (copying one is the
// checkpoint copy), and nothing here allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace veltrane::synth {

inline constexpr std::size_t kSampleHoldBankMaxLanes = 32;
// Shared inputs (clock, reset, enable) before the three inputs of each lane
// (signal, clock, reset); shared outputs (any_sampled, any_tracking) before
// the four outputs of each lane (raw, value, sampled, tracking).
inline constexpr std::size_t kSampleHoldBankSharedInputs = 3;
inline constexpr std::size_t kSampleHoldBankLaneInputs = 3;
inline constexpr std::size_t kSampleHoldBankSharedOutputs = 2;
inline constexpr std::size_t kSampleHoldBankLaneOutputs = 4;
// Control 0 is "Reset hold bank on note"; each lane then has six.
inline constexpr std::size_t kSampleHoldBankLaneControls = 6;

enum class CaptureMode : std::uint8_t { Rising, Falling, Both, TrackHigh, TrackLow };

// One lane's settings, sanitised: mode bytes of 5 and above read as rising;
// non-finite values take their defaults; threshold and width are clamped to
// -16..=16 and 0..=32.
struct SampleHoldLaneSettings {
  CaptureMode mode = CaptureMode::Rising;
  float threshold = 0.5f;
  float width = 0.0f;
  float gain = 1.0f;
  float offset = 0.0f;
  float reset_value = 0.0f;
};

// `Value` is float for the binary32 node, double for its twin. Lane bit i of
// a mask belongs to lane i.
template <class Value>
struct SampleHoldBankState {
  std::array<Value, kSampleHoldBankMaxLanes> held{};
  std::array<SampleHoldLaneSettings, kSampleHoldBankMaxLanes> settings{};
  std::uint32_t clock_latches = 0;
  std::uint32_t reset_latches = 0;
  // Which lane clock and lane reset inputs have a cable (from construction).
  std::uint32_t clock_connected = 0;
  std::uint32_t reset_connected = 0;
  std::uint8_t lane_count = 1;
  bool common_reset_connected = false;
  bool common_reset_latch = false;
  // False until the first sample, which loads every lane's reset value.
  bool initialised = false;
};

using SampleHoldBank32 = SampleHoldBankState<float>;
using SampleHoldBank64 = SampleHoldBankState<double>;

// One sample's inputs. `lanes` holds signal, clock and reset of each lane in
// turn (the node's inputs from index 3) and must cover every lane.
template <class Value>
struct SampleHoldBankFrame {
  Value clock = 0;
  Value reset = 0;
  bool enabled = true;
  std::span<const Value> lanes;
};

// A bank of `channels` lanes (clamped to 1..=32). `input_connected[p]` tells
// whether input port p has a cable; ports beyond the span count as free.
template <class Value>
SampleHoldBankState<Value> sample_hold_bank_new(std::uint8_t channels,
                                                std::span<const bool> input_connected) noexcept;

// Lane settings from the node's controls (1 + 6j ... 6 + 6j for lane j);
// lanes the controls do not cover get the defaults.
template <class Value, class Control>
void sample_hold_bank_read_settings(SampleHoldBankState<Value>& bank,
                                    std::span<const Control> controls) noexcept;

// One sample. Writes the two shared outputs and the four outputs of every
// lane that `outputs` holds (it must hold at least the two shared ones).
template <class Value>
void sample_hold_bank_step(SampleHoldBankState<Value>& bank,
                           const SampleHoldBankFrame<Value>& frame, std::span<Value> outputs);

// Voice reset, and note start with "Reset hold bank on note": held values,
// every latch and the initialised flag are cleared, so the next sample loads
// each lane's reset value. Settings and connections stay.
template <class Value>
void sample_hold_bank_reset(SampleHoldBankState<Value>& bank) noexcept;

// The binary32 node: settings from `controls`, one step over the node's
// inputs, 2 + 4 x lanes outputs. Too few inputs or outputs stop the program.
void sample_hold_bank_process(SampleHoldBank32& bank, std::span<const float> inputs,
                              std::span<const float> controls, std::span<float> outputs);

// Whether a note start resets the bank ("Reset hold bank on note" target).
inline bool sample_hold_bank_resets_on_note(float note_reset_target) noexcept {
  return note_reset_target >= 0.5f;
}

}  // namespace veltrane::synth
