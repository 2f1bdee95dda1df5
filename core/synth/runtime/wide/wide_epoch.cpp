#include "core/synth/runtime/wide/wide_epoch.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"

namespace veltrane::synth {
namespace {

using base::check_index;

std::span<double> wide_outputs(WideCarrier& carrier, const ExecutableNode& node) {
  const std::size_t length = carrier.slots.size();
  if (node.first_output_signal > length || node.output_count > length - node.first_output_signal) {
    base::index_out_of_bounds(node.first_output_signal + node.output_count, length);
  }
  return carrier.slots.span().subspan(node.first_output_signal, node.output_count);
}

void record_wide_taps(WideCarrier& carrier, const CompiledTimingTable& timing, std::size_t index) {
  if (index >= timing.entries.size()) return;
  WideHistory& history = *carrier.history;
  for (const TimingTap& tap : timing.entries[index].taps) {
    check_index(tap.signal, carrier.slots.size());
    const std::uint64_t at = tap.delay_line_offset + history.position;
    check_index(at, history.values.size());
    history.values[at] = carrier.slots[tap.signal];
  }
}

template <bool Timed>
std::span<double> gather_node(WideCarrier& carrier, const Program& program,
                              const CompiledTimingTable* timing, std::size_t index,
                              const WideFrameInputs& frame) {
  const ExecutableNode& node = program.nodes()[index];
  if (node.inputs.size() > carrier.inputs.size()) {
    base::index_out_of_bounds(node.inputs.size(), carrier.inputs.size());
  }
  const std::span<double> inputs = carrier.inputs.span().first(node.inputs.size());
  if constexpr (Timed) {
    check_index(index, timing->entries.size());
    gather_wide_timed_inputs(node.inputs.span(), timing->entries[index],
                             carrier.history ? &*carrier.history : nullptr, *timing,
                             carrier.slots.span(), frame, inputs, program.compensated_sum());
  } else {
    gather_wide_inputs(node.inputs.span(), carrier.slots.span(), frame, inputs,
                       program.compensated_sum());
  }
  return inputs;
}

// The held value of a unit delay of either precision; other kinds hold 0.
double held_wide_value(const ProcessorState& state) {
  if (state.holds_state() && state.kind() == ProcessorKind::WideValue) {
    const WideValue& value = ProcessorStateAccess::get<ProcessorKind::WideValue>(state);
    if (const auto* delay = std::get_if<WideDelay>(&value)) return delay->value;
    return 0.0;
  }
  if (state.holds_state() && state.kind() == ProcessorKind::UnitDelay) {
    return static_cast<double>(unit_delay_held_value(state));
  }
  return 0.0;
}

void store_wide_delay(ProcessorState& state, double input) {
  if (!state.holds_state()) return;
  if (state.kind() == ProcessorKind::WideValue) {
    WideValue& value = ProcessorStateAccess::get<ProcessorKind::WideValue>(state);
    if (auto* delay = std::get_if<WideDelay>(&value)) {
      delay->value = std::isfinite(input) ? std::clamp(input, -1.0e6, 1.0e6) : 0.0;
    }
  } else if (state.kind() == ProcessorKind::UnitDelay) {
    // The binary32 store tests and clamps in f32.
    unit_delay_store(state, static_cast<float>(input));
  }
}

// Modulation and smoothing of one node's controls before its step; true
// when its controls were brought up to date.
bool refresh_controls(NodeRuntimeRecord& record, std::span<const double> slots) {
  ControlRecurrence& controls = record.controls;
  if (record.modulation) {
    if (controls.wide_values) {
      control_recurrence_apply_wide(controls, &*record.modulation, slots);
    } else {
      control_recurrence_apply_f32_wide_sources(controls, *record.modulation, slots);
    }
    return true;
  }
  if (!controls.any_active()) return false;
  if (controls.wide_values) {
    control_recurrence_apply_wide(controls, nullptr, slots);
  } else {
    control_recurrence_refresh(controls);
  }
  return true;
}

template <bool Timed, bool Checked>
WideEpochResult run_epoch(ModularVoice& voice, CheckedSourceContext* context) {
  const Program& program = *voice.program;
  const std::array<double, kPerformanceSignalCount> signals =
      read_performance_signals_wide(voice.performance);
  double p = 0.0;
  if (voice.pitch_smoothing) {
    one_pole_smoother_step(voice.pitch_offset);
    p = voice.pitch_offset.value;
    if (p == 0.0 && voice.pitch_offset_base == 0.0 && program.equal_temperament_at_440()) {
      voice.pitch_smoothing = false;
    }
  }
  base::ensure(voice.wide != nullptr, kWideGraphText);
  WideCarrier& carrier = *voice.wide;

  WideFrameInputs frame;
  frame.clock = &voice.clock;
  frame.frequency = deliver_precise_pitch(carrier.pitch, signals[0], p);
  frame.note = carrier.pitch.note;
  frame.gate = voice.gate ? 1.0 : 0.0;
  frame.velocity = static_cast<double>(voice.velocity);
  frame.signal_1 = signals[1];
  frame.signal_2 = signals[2];
  frame.signal_0 = signals[0];
  frame.signal_3 = signals[3];

  const CompiledTimingTable* timing = nullptr;
  if constexpr (Timed) {
    base::ensure(carrier.history.has_value(), kWideTransportText);
    timing = program.timing();
    base::ensure(timing != nullptr, kCompiledWideTimingText);
    if (timing->note_gate_delayed) {
      const std::uint64_t at = timing->delayed_signal_storage + carrier.history->position;
      check_index(at, carrier.history->values.size());
      carrier.history->values[at] = frame.gate;
    }
  }

  const std::span<const ExecutableNode> nodes = program.nodes();
  for (const std::uint64_t index : program.unit_delays()) {
    check_index(index, voice.nodes.size());
    const std::span<double> outputs = wide_outputs(carrier, nodes[index]);
    check_index(0, outputs.size());
    outputs[0] = held_wide_value(voice.nodes[index].state);
    if constexpr (Timed) record_wide_taps(carrier, *timing, index);
  }

  // What every node's step shares is set once; each node sets the rest.
  WideNodeStep step;
  step.frame = &frame;
  step.rate = voice.internal_rate;
  step.adapter_inputs = carrier.adapter_inputs.span();
  step.adapter_outputs = carrier.adapter_outputs.span();
  step.context = context;
  step.checked = Checked;
  for (const std::uint64_t index : program.execution_order()) {
    check_index(index, voice.nodes.size());
    const ExecutableNode& node = nodes[index];
    NodeRuntimeRecord& record = voice.nodes[index];
    const std::span<double> inputs = gather_node<Timed>(carrier, program, timing, index, frame);
    const bool refreshed = refresh_controls(record, carrier.slots.span());
    const std::uint8_t clocked = program.clocked(index) ? 1 : 0;
    const std::span<double> outputs = wide_outputs(carrier, node);
    if constexpr (Checked) {
      step.inputs = inputs;
      step.controls_refreshed = refreshed;
      step.clocked = clocked;
      step.outputs = outputs;
      const NodeFault fault = dispatch_wide_node_processors(record, step);
      if (!fault.succeeded()) {
        if constexpr (Timed) record_wide_taps(carrier, *timing, index);
        return WideEpochResult{WideEpochResult::Faulted{node.id, fault}};
      }
    } else {
      dispatch_wide_node_processors_unchecked(record, step, inputs, outputs, refreshed, clocked);
    }
    if constexpr (Timed) record_wide_taps(carrier, *timing, index);
  }

  for (const std::uint64_t index : program.unit_delays()) {
    const std::span<double> inputs = gather_node<Timed>(carrier, program, timing, index, frame);
    check_index(0, inputs.size());
    store_wide_delay(voice.nodes[index].state, inputs[0]);
  }

  if constexpr (Timed) {
    carrier.history->position = (carrier.history->position + 1) & carrier.history->mask;
  }
  advance_voice_clock(voice);
  const std::span<double> out = wide_outputs(carrier, nodes[program.totals.output_index]);
  check_index(1, out.size());
  return WideEpochResult{
      WideEpochResult::Rendered{static_cast<float>(out[0]), static_cast<float>(out[1])}};
}

}  // namespace

WideEpochResult wide_epoch(ModularVoice& voice, CheckedSourceContext* context) {
  return run_epoch<false, false>(voice, context);
}
WideEpochResult wide_epoch_checked(ModularVoice& voice, CheckedSourceContext* context) {
  return run_epoch<false, true>(voice, context);
}
WideEpochResult wide_epoch_with_transport(ModularVoice& voice, CheckedSourceContext* context) {
  return run_epoch<true, false>(voice, context);
}
WideEpochResult wide_epoch_with_transport_checked(ModularVoice& voice,
                                                  CheckedSourceContext* context) {
  return run_epoch<true, true>(voice, context);
}

}  // namespace veltrane::synth
