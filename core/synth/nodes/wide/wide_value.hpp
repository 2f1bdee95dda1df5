// The double-precision ("wide") state of the four value-holding node kinds:
// sample_hold, sample_hold_bank, sequential_switch and unit_delay, built,
// stepped, reset, restarted on a note and copied between voices. Every
// operation but construction runs on the audio thread and allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/nodes/control/sample_hold_bank.hpp"
#include "core/synth/nodes/control/sequential_switch.hpp"

namespace veltrane::synth {

struct WideHold {
  double value = 0.0;
  bool trigger_high = false;
};

struct WideHoldBank {
  SampleHoldBank64 bank;
};

struct WideSwitch {
  SequentialSwitchState state;
};

// Moved by the graph step's unit-delay passes, not by `process_wide_value`.
struct WideDelay {
  double value = 0.0;
};

using WideValue = std::variant<WideHold, WideHoldBank, WideSwitch, WideDelay>;

// `kind` is the node's kind with its count; `controls` its binary32 controls;
// `input_connected[p]` whether input port p has a cable (ports beyond the
// span count as free). Any other kind stops the program ("compiled wide value
// family").
WideValue build_wide_value(const NodeKind& kind, std::span<const float> controls,
                           std::span<const bool> input_connected);
// The same from a kind number and the channel count (bank and switch), as a
// processor descriptor carries them.
WideValue build_wide_value(NodeKindTag kind, std::uint8_t channels, std::span<const float> controls,
                           std::span<const bool> input_connected);

// One sample, with the node's binary64 controls or, when it has none, its
// binary32 ones (equal control values give equal results). An index beyond
// the node's inputs, controls or outputs stops the program.
void process_wide_value(WideValue& state, std::span<const double> inputs,
                        std::span<const double> controls, std::span<double> outputs);
void process_wide_value(WideValue& state, std::span<const double> inputs,
                        std::span<const float> controls, std::span<double> outputs);

// Node reset: held values, latches and positions back to their state at
// construction; the switch reads its settings from `controls` again.
void reset_wide_value(WideValue& state, std::span<const double> controls);
void reset_wide_value(WideValue& state, std::span<const float> controls);

// The control whose target decides whether a note start restarts the state:
// "Reset hold bank on note" (0) for a bank, "Reset on note" (5) for a switch,
// none for hold and delay.
std::optional<std::size_t> wide_value_note_control(const WideValue& state) noexcept;

// Note start. `note_target` is the target of `wide_value_note_control`
// rounded to binary32 (unused when there is none); at 0.5 or more the state
// restarts as in a reset, reading `controls_f64` when the node has binary64
// controls (non-empty) and `controls_f32` otherwise.
void start_note_wide_value(WideValue& state, float note_target, std::span<const float> controls_f32,
                           std::span<const double> controls_f64);

// Checkpoint copy into the existing state; both must be of the same family
// ("checkpoint wide value family" otherwise).
void copy_wide_value_from(WideValue& state, const WideValue& other);

}  // namespace veltrane::synth
