/*
 * Runs a bank of sample-and-hold lanes one sample at a time. Construction fixes the lane count and
 * the cable masks, the settings read turns controls into sanitised lane settings, and the step
 * combines both with the inputs to update held values and write outputs. The step clamps
 * magnitudes but does not test settings for NaN, so it relies on the settings read having replaced
 * non-finite values. Latches carry clock and reset levels from one sample to the next, so an edge
 * exists only relative to the previous step.
 */
#include "core/synth/nodes/control/sample_hold_bank.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "core/synth/nodes/control/edges.hpp"
#include "core/synth/nodes/control/kernel_bounds.hpp"

namespace veltrane::synth {
namespace {

// Bounds the reset value, the offset and the scaled output in both directions. A captured signal
// is stored without this limit, so the raw output can exceed it.
constexpr double kValueLimit = 1e6;

bool bit(std::uint32_t mask, std::size_t lane) noexcept { return (mask >> lane) & 1u; }

void set_bit(std::uint32_t& mask, std::size_t lane, bool on) noexcept {
  const std::uint32_t lane_bit = std::uint32_t{1} << lane;
  mask = on ? (mask | lane_bit) : (mask & ~lane_bit);
}

bool port_connected(std::span<const bool> input_connected, std::size_t port) noexcept {
  return port < input_connected.size() && input_connected[port];
}

// Truncated towards zero into 0..=255; NaN reads 0.
template <class Control>
std::uint8_t capture_mode_byte(Control control) noexcept {
  return base::saturating_cast<std::uint8_t>(control);
}

// Inlined into the per-sample settings read, which runs for every lane.
inline SampleHoldLaneSettings sanitize_lane(std::uint8_t mode, float threshold, float width,
                                            float gain, float offset, float reset_value) noexcept {
  // Finiteness is tested before clamping because std::clamp passes NaN through. Gain, offset and
  // reset value only become finite here; their ranges are applied in the step.
  SampleHoldLaneSettings lane;
  lane.mode = mode <= static_cast<std::uint8_t>(CaptureMode::TrackLow)
                  ? static_cast<CaptureMode>(mode)
                  : CaptureMode::Rising;
  lane.threshold = std::isfinite(threshold) ? std::clamp(threshold, -16.0f, 16.0f) : 0.5f;
  lane.width = std::isfinite(width) ? std::clamp(width, 0.0f, 32.0f) : 0.0f;
  lane.gain = std::isfinite(gain) ? gain : 1.0f;
  lane.offset = std::isfinite(offset) ? offset : 0.0f;
  lane.reset_value = std::isfinite(reset_value) ? reset_value : 0.0f;
  return lane;
}

}  // namespace

template <class Value>
SampleHoldBankState<Value> sample_hold_bank_new(std::uint8_t channels,
                                                std::span<const bool> input_connected) noexcept {
  SampleHoldBankState<Value> bank;
  // At least one lane exists even for 0 channels, and 40 channels give 32, so a lane index stays
  // within both the arrays and the 32-bit masks.
  bank.lane_count =
      static_cast<std::uint8_t>(std::clamp<std::size_t>(channels, 1, kSampleHoldBankMaxLanes));
  bank.common_reset_connected = port_connected(input_connected, 1);
  for (std::size_t lane = 0; lane < bank.lane_count; ++lane) {
    // Lane inputs follow the shared ones as signal, clock, reset: lane 2 has base 3 + 3 * 2 = 9,
    // so its clock is port 10 and its reset port 11.
    const std::size_t base = kSampleHoldBankSharedInputs + kSampleHoldBankLaneInputs * lane;
    set_bit(bank.clock_connected, lane, port_connected(input_connected, base + 1));
    set_bit(bank.reset_connected, lane, port_connected(input_connected, base + 2));
  }
  return bank;
}

template <class Value, class Control>
void sample_hold_bank_read_settings(SampleHoldBankState<Value>& bank,
                                    std::span<const Control> controls) noexcept {
  // The empty test keeps size() - 1 from wrapping around. Only complete groups of six count: 13
  // controls cover two lanes, while 12 give 11 / 6 = 1, so the second lane takes defaults for all
  // its settings rather than a partial mix.
  const std::size_t covered =
      controls.empty() ? 0
                       : std::min<std::size_t>(bank.lane_count,
                                               (controls.size() - 1) / kSampleHoldBankLaneControls);
  for (std::size_t lane = 0; lane < bank.lane_count; ++lane) {
    if (lane >= covered) {
      bank.settings[lane] = SampleHoldLaneSettings{};
      continue;
    }
    const Control* c = controls.data() + 1 + kSampleHoldBankLaneControls * lane;
    bank.settings[lane] =
        sanitize_lane(capture_mode_byte(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                      static_cast<float>(c[3]), static_cast<float>(c[4]), static_cast<float>(c[5]));
  }
}

template <class Value>
void sample_hold_bank_step(SampleHoldBankState<Value>& bank,
                           const SampleHoldBankFrame<Value>& frame, std::span<Value> outputs) {
  const std::size_t lanes = bank.lane_count;
  require_node_slots(frame.lanes.size(), kSampleHoldBankLaneInputs * lanes, "lane inputs");
  require_node_slots(outputs.size(), kSampleHoldBankSharedOutputs, "outputs");
  // The check above guarantees two outputs, so this subtraction cannot wrap. With 9 outputs, 7 / 4
  // = 1 lane is written; lanes past that still update their latches and held values and still
  // count towards the shared flags.
  const std::size_t written_lanes =
      std::min(lanes, (outputs.size() - kSampleHoldBankSharedOutputs) / kSampleHoldBankLaneOutputs);

  // Evaluated once, before the loop, because detecting the edge updates the shared latch: a second
  // call in the same sample would no longer see a rise, and later lanes would miss the reset.
  const bool common_reset =
      fixed_rising_edge(bank.common_reset_latch, frame.reset, bank.common_reset_connected);
  const bool first_sample = !bank.initialised;
  bool any_sampled = false;
  bool any_tracking = false;

  for (std::size_t lane = 0; lane < lanes; ++lane) {
    const SampleHoldLaneSettings& settings = bank.settings[lane];
    const Value signal = frame.lanes[kSampleHoldBankLaneInputs * lane];
    const bool own_clock = bit(bank.clock_connected, lane);
    const Value clock = own_clock ? frame.lanes[kSampleHoldBankLaneInputs * lane + 1] : frame.clock;

    // The common clock always counts as connected: its fallback is the gate.
    bool clock_latch = bit(bank.clock_latches, lane);
    // An invalid clock makes the Schmitt edge return a low level, which TrackLow would take for an
    // open gate. This flag keeps the lane holding instead.
    const bool clock_valid = std::isfinite(clock);
    // With threshold 0.5 and width 0.2 the latch sets at 0.6 or more and clears below 0.4. It
    // follows the clock even while the bank is disabled, so a rise during that time is used up and
    // enabling under a high clock does not capture in Rising mode.
    const SchmittEdge edge =
        schmitt_edge(clock_latch, clock, true, settings.threshold, settings.width);
    set_bit(bank.clock_latches, lane, clock_latch);

    bool reset_latch = bit(bank.reset_latches, lane);
    const bool lane_reset =
        fixed_rising_edge(reset_latch, frame.lanes[kSampleHoldBankLaneInputs * lane + 2],
                          bit(bank.reset_connected, lane));
    set_bit(bank.reset_latches, lane, reset_latch);

    const bool reset = common_reset || lane_reset;
    Value& held = bank.held[lane];
    // The first sample loads the reset value but, unlike a reset, does not block capture: a clock
    // edge on that same sample still replaces it with the signal.
    if (reset || first_sample) {
      held = static_cast<Value>(
          std::clamp(static_cast<double>(settings.reset_value), -kValueLimit, kValueLimit));
    }

    bool capture = false;
    bool track_gate = false;
    if (clock_valid && frame.enabled) {
      switch (settings.mode) {
        case CaptureMode::Rising:
          capture = edge.rising;
          break;
        case CaptureMode::Falling:
          capture = edge.falling;
          break;
        case CaptureMode::Both:
          capture = edge.rising || edge.falling;
          break;
        case CaptureMode::TrackHigh:
          track_gate = edge.level;
          break;
        case CaptureMode::TrackLow:
          track_gate = !edge.level;
          break;
      }
    }
    const bool tracking = track_gate && !reset;
    bool sampled = false;
    // A non-finite signal is refused, so the held value stays finite. In a tracking mode the lane
    // then keeps its last good value and reports tracking 1 with sampled 0.
    if ((capture || track_gate) && !reset && std::isfinite(signal)) {
      held = signal;
      sampled = true;
    }
    any_sampled = any_sampled || sampled;
    any_tracking = any_tracking || tracking;

    if (lane < written_lanes) {
      // Gain and offset apply to the held value on every sample, so changing them moves the output
      // without a new capture: held 0.5 with gain 2 and offset 1 gives 2. The sum is formed in
      // double, where a large binary32 value times 16 still fits, and is clamped before narrowing.
      const double value =
          std::clamp(std::clamp(static_cast<double>(settings.offset), -kValueLimit, kValueLimit) +
                         std::clamp(static_cast<double>(settings.gain), -16.0, 16.0) *
                             static_cast<double>(held),
                     -kValueLimit, kValueLimit);
      Value* out =
          outputs.data() + kSampleHoldBankSharedOutputs + kSampleHoldBankLaneOutputs * lane;
      out[0] = held;
      out[1] = static_cast<Value>(value);
      out[2] = sampled ? Value(1) : Value(0);
      out[3] = tracking ? Value(1) : Value(0);
    }
  }
  outputs[0] = any_sampled ? Value(1) : Value(0);
  outputs[1] = any_tracking ? Value(1) : Value(0);
  bank.initialised = true;
}

// The zeros in the held values are not what the next step outputs, since clearing the initialised
// flag makes it load the reset values first. With the latches cleared, a clock or connected reset
// input that is still high counts as a fresh rise on that step.
template <class Value>
void sample_hold_bank_reset(SampleHoldBankState<Value>& bank) noexcept {
  bank.held.fill(Value(0));
  bank.clock_latches = 0;
  bank.reset_latches = 0;
  bank.common_reset_latch = false;
  bank.initialised = false;
}

void sample_hold_bank_process(SampleHoldBank32& bank, std::span<const float> inputs,
                              std::span<const float> controls, std::span<float> outputs) {
  const std::size_t lanes = bank.lane_count;
  // Both sizes are checked before anything is read or changed. The output check is stricter than
  // the step's own, which would merely skip lanes that do not fit.
  require_node_slots(inputs.size(), kSampleHoldBankSharedInputs + kSampleHoldBankLaneInputs * lanes,
                     "inputs");
  require_node_slots(outputs.size(),
                     kSampleHoldBankSharedOutputs + kSampleHoldBankLaneOutputs * lanes, "outputs");
  // Settings are read again on every sample, before the step, so control changes act on the sample
  // they arrive with.
  sample_hold_bank_read_settings(bank, controls);
  const SampleHoldBankFrame<float> frame{
      .clock = inputs[0],
      .reset = inputs[1],
      .enabled = inputs[2] >= 0.5f,
      .lanes = inputs.subspan(kSampleHoldBankSharedInputs),
  };
  sample_hold_bank_step(bank, frame, outputs);
}

// The templates are defined in this source file, so other sources can link only against the
// combinations listed here. The binary64 bank takes controls in either precision; a new pairing
// needs its own line.
template SampleHoldBank32 sample_hold_bank_new<float>(std::uint8_t, std::span<const bool>) noexcept;
template SampleHoldBank64 sample_hold_bank_new<double>(std::uint8_t,
                                                       std::span<const bool>) noexcept;
template void sample_hold_bank_read_settings<float, float>(SampleHoldBank32&,
                                                           std::span<const float>) noexcept;
template void sample_hold_bank_read_settings<double, float>(SampleHoldBank64&,
                                                            std::span<const float>) noexcept;
template void sample_hold_bank_read_settings<double, double>(SampleHoldBank64&,
                                                             std::span<const double>) noexcept;
template void sample_hold_bank_step<float>(SampleHoldBank32&, const SampleHoldBankFrame<float>&,
                                           std::span<float>);
template void sample_hold_bank_step<double>(SampleHoldBank64&, const SampleHoldBankFrame<double>&,
                                            std::span<double>);
template void sample_hold_bank_reset<float>(SampleHoldBank32&) noexcept;
template void sample_hold_bank_reset<double>(SampleHoldBank64&) noexcept;

}  // namespace veltrane::synth
