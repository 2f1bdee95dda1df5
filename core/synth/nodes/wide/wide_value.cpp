/*
 * Steps, resets and copies one node's held state by visiting the variant, so after construction
 * the stored alternative, not a kind argument, picks the code that runs. Construction maps a kind
 * number to an alternative; steps and resets keep that alternative, and a checkpoint copy refuses
 * to change it. The overloads for binary32 and binary64 controls share one template each for
 * stepping and resetting, and a note start goes through the same reset path.
 */
#include "core/synth/nodes/wide/wide_value.hpp"

#include "core/base/internal_error.hpp"
#include "core/base/overloaded.hpp"
#include "core/synth/nodes/control/kernel_bounds.hpp"

namespace veltrane::synth {
namespace {

constexpr const char* kFamilyText =
    "internal error: entered unreachable code: compiled wide value family";
constexpr const char* kCopyFamilyText =
    "internal error: entered unreachable code: checkpoint wide value family";

// Takes inputs[0] on the rising edge of inputs[1], and the new value is already in this sample's
// output. With triggers 0, 1, 1, 0 the value is taken on the second sample and held through the
// next two. A NaN trigger compares false and so counts as low.
void process_hold(WideHold& hold, std::span<const double> inputs, std::span<double> outputs) {
  require_node_slots(inputs.size(), 2, "inputs");
  require_node_slots(outputs.size(), 1, "outputs");
  const bool high = inputs[1] >= 0.5;
  if (high && !hold.trigger_high) hold.value = inputs[0];
  // Must follow the edge test, which needs the previous sample's level; stored first, it would
  // hide every edge.
  hold.trigger_high = high;
  outputs[0] = hold.value;
}

template <class Control>
void process_bank(SampleHoldBank64& bank, std::span<const double> inputs,
                  std::span<const Control> controls, std::span<double> outputs) {
  const std::size_t lanes = bank.lane_count;
  // The expected slot counts grow with the lane count, so both checks come before anything indexes
  // the spans.
  require_node_slots(inputs.size(), kSampleHoldBankSharedInputs + kSampleHoldBankLaneInputs * lanes,
                     "inputs");
  require_node_slots(controls.size(), 1 + kSampleHoldBankLaneControls * lanes, "controls");
  // Settings are read again for each sample, ahead of the step, so a changed control acts on the
  // sample being computed.
  sample_hold_bank_read_settings(bank, controls);
  const SampleHoldBankFrame<double> frame{
      .clock = inputs[0],
      .reset = inputs[1],
      .enabled = inputs[2] >= 0.5,
      .lanes = inputs.subspan(kSampleHoldBankSharedInputs),
  };
  sample_hold_bank_step(bank, frame, outputs);
}

template <class Control>
void process(WideValue& state, std::span<const double> inputs, std::span<const Control> controls,
             std::span<double> outputs) {
  // The delay branch does nothing, so its output slots keep what the caller put there.
  std::visit(
      base::Overloaded{
          [&](WideHold& hold) { process_hold(hold, inputs, outputs); },
          [&](WideHoldBank& bank) { process_bank(bank.bank, inputs, controls, outputs); },
          [&](WideSwitch& sw) { sequential_switch_step(sw.state, inputs, controls, outputs); },
          [](WideDelay&) {},
      },
      state);
}

template <class Control>
void reset(WideValue& state, std::span<const Control> controls) {
  // Clearing a hold also clears its trigger level, so a trigger still high on the next sample
  // counts as a new edge and samples again. Only the switch reads the controls here.
  std::visit(base::Overloaded{
                 [](WideHold& hold) { hold = WideHold{}; },
                 [](WideHoldBank& bank) { sample_hold_bank_reset(bank.bank); },
                 [&](WideSwitch& sw) { sequential_switch_restart(sw.state, controls); },
                 [](WideDelay& delay) { delay = WideDelay{}; },
             },
             state);
}

}  // namespace

WideValue build_wide_value(const NodeKind& kind, std::span<const float> controls,
                           std::span<const bool> input_connected) {
  return build_wide_value(kind.tag(), node_kind_primary_field(kind), controls, input_connected);
}

WideValue build_wide_value(NodeKindTag kind, std::uint8_t channels, std::span<const float> controls,
                           std::span<const bool> input_connected) {
  switch (kind) {
    case NodeKindTag::SampleHold:
      return WideHold{};
    case NodeKindTag::SampleHoldBank:
      return WideHoldBank{sample_hold_bank_new<double>(channels, input_connected)};
    case NodeKindTag::SequentialSwitch:
      return WideSwitch{sequential_switch_new(controls, input_connected)};
    case NodeKindTag::UnitDelay:
      return WideDelay{};
    default:
      base::internal_error(kFamilyText);
  }
}

void process_wide_value(WideValue& state, std::span<const double> inputs,
                        std::span<const double> controls, std::span<double> outputs) {
  process(state, inputs, controls, outputs);
}

void process_wide_value(WideValue& state, std::span<const double> inputs,
                        std::span<const float> controls, std::span<double> outputs) {
  process(state, inputs, controls, outputs);
}

void reset_wide_value(WideValue& state, std::span<const double> controls) {
  reset(state, controls);
}

void reset_wide_value(WideValue& state, std::span<const float> controls) { reset(state, controls); }

std::optional<std::size_t> wide_value_note_control(const WideValue& state) noexcept {
  if (std::holds_alternative<WideHoldBank>(state)) return 0;
  if (std::holds_alternative<WideSwitch>(state)) return kSequentialSwitchNoteResetControl;
  return std::nullopt;
}

void start_note_wide_value(WideValue& state, float note_target, std::span<const float> controls_f32,
                           std::span<const double> controls_f64) {
  // Tests whether an index exists, not its value, so the bank's index 0 passes. The negated
  // comparison also turns away a NaN target.
  if (!wide_value_note_control(state) || !(note_target >= 0.5f)) return;
  if (!controls_f64.empty()) {
    reset(state, controls_f64);
  } else {
    reset(state, controls_f32);
  }
}

void copy_wide_value_from(WideValue& state, const WideValue& other) {
  // Assigning a different alternative would silently change which node logic later steps run, so
  // the families are compared before anything is written.
  if (state.index() != other.index()) base::internal_error(kCopyFamilyText);
  state = other;
}

}  // namespace veltrane::synth
