#include "core/synth/runtime/wide/wide_epoch.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"
#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/lfo/lfo.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/utility/utility.hpp"
#include "core/synth/runtime/wide/wide_cable_sum.hpp"
#include "platform/cpu/cpu_features.hpp"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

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

// The binary32 frame of adapted kernels, as the node dispatch narrows it.
VoiceFrameInputs wide_pass_narrow_frame(const WideFrameInputs& wide) noexcept {
  VoiceFrameInputs frame;
  frame.clock = wide.clock;
  frame.frequency = static_cast<float>(wide.frequency);
  frame.note = static_cast<float>(wide.note);
  frame.gate = static_cast<float>(wide.gate);
  frame.velocity = static_cast<float>(wide.velocity);
  frame.signal_1 = static_cast<float>(wide.signal_1);
  frame.signal_2 = static_cast<float>(wide.signal_2);
  frame.signal_0 = static_cast<float>(wide.signal_0);
  frame.signal_3 = static_cast<float>(wide.signal_3);
  return frame;
}

// One cable input of the resolved pass, as the wide input rules sum it.
[[gnu::always_inline]] inline double wide_pass_cable_sum(const WidePassTerm* term,
                                                         std::uint32_t count, const double* slots,
                                                         bool compensated) noexcept {
  WideCableSum sum{compensated};
  for (std::uint32_t t = 0; t < count; ++t) {
    sum.term(term[t].scale, slots[term[t].slot], term[t].offset);
  }
  return sanitize_wide_cable_sum(sum.result());
}

// One step's input values, with the arithmetic of `gather_wide_inputs`,
// into the value arrays of one voice of the pass's program.
[[gnu::always_inline]] inline void wide_pass_gather_into(
    const WidePass& pass, const WidePassStep& step, const double* slots,
    const WideFrameInputs& frame, double* values, float* narrow_values, bool compensated) {
  const WidePassGather* gathers = pass.gathers.data() + step.first_gather;
  for (std::uint32_t g = 0; g < step.gather_count; ++g) {
    const WidePassGather& gather = gathers[g];
    double value = 0.0;
    switch (gather.source) {
      case WidePassSource::Cables:
        value =
            wide_pass_cable_sum(pass.terms.data() + gather.first, gather.count, slots, compensated);
        break;
      case WidePassSource::UnitCable:
        value = sanitize_wide_cable_sum(slots[gather.first] + 0.0);
        break;
      case WidePassSource::Frequency:
        value = frame.frequency;
        break;
      case WidePassSource::Gate:
        value = frame.gate;
        break;
      case WidePassSource::Earlier:
      default:
        value = values[gather.first];
        break;
    }
    values[gather.value] = value;
    // An adapted node's binary32 copy, made as its value is.
    if (gather.narrow) narrow_values[gather.value] = static_cast<float>(value);
  }
}

[[gnu::always_inline]] inline void wide_pass_gather(WidePass& pass, const WidePassStep& step,
                                                    const double* slots, bool compensated) {
  wide_pass_gather_into(pass, step, slots, pass.frame, pass.values.data(),
                        pass.narrow_values.data(), compensated);
}

// Sanitises outputs a kernel has just stored, one at a time: a vector load
// over scalar stores still in flight would wait for them to retire.
[[gnu::always_inline]] inline double wide_pass_scalar(double value) noexcept {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  // Opaque to the vectoriser, free at run time.
  __asm__("" : "+x"(value));
#endif
  return value;
}

// One node's step on its arguments: a native wide kernel's outputs cleared
// before it and sanitised after it; an admitted binary32 step's outputs
// widened.
[[gnu::always_inline]] inline void wide_pass_run_node(const WidePassStep& step,
                                                      NodeRuntimeRecord& record,
                                                      WideKernelArgs& wide, KernelArgs& narrow,
                                                      bool refreshed) {
  const std::span<double> outputs = wide.outputs;
  if (step.native != nullptr) {
    // A node has few outputs: stores, not a call to clear them.
    const double zero = wide_pass_scalar(0.0);
    for (double& output : outputs) output = zero;
    wide.controls_refreshed = refreshed;
    step.native(record.state, wide);
    for (double& output : outputs) output = sanitize_wide_node_output(wide_pass_scalar(output));
  } else {
    narrow.controls_refreshed = refreshed;
    step.adapted(record.state, narrow);
    // An admitted step leaves every output sanitised in binary32 (finite,
    // within -1e6..=1e6) or 0: widened, the wide sanitising leaves it.
    const float* narrow_outputs = narrow.outputs.data();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      outputs[i] = wide_pass_scalar(static_cast<double>(narrow_outputs[i]));
    }
  }
}

// One sub-sample of the resolved pass: the reads, refreshes, kernel calls
// and arithmetic of the unchecked node-by-node pass, in its order.
[[gnu::always_inline]] inline void wide_pass_main_body(WideCarrier& carrier, WidePass& pass,
                                                       const WideFrameInputs& frame,
                                                       bool compensated) {
  pass.frame = frame;
  pass.narrow_frame = wide_pass_narrow_frame(frame);
  const double* slots = carrier.slots.span().data();
  const std::span<const double> all_slots = carrier.slots.span();
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    WidePassStep& step = pass.steps[s];
    wide_pass_gather(pass, step, slots, compensated);
    NodeRuntimeRecord& record = *step.record;
    const bool refreshed = refresh_controls(record, all_slots);
    wide_pass_run_node(step, record, step.wide, step.narrow, refreshed);
  }
}

void wide_pass_main_baseline(WideCarrier& carrier, WidePass& pass, const WideFrameInputs& frame,
                             bool compensated) {
  wide_pass_main_body(carrier, pass, frame, compensated);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The same pass built for the FMA instructions: the cable sums' fused
// multiply-adds become single instructions instead of library calls. Only
// the explicit fused operations change form (contraction stays off), and
// both forms round each exactly, so the bits are the baseline's.
[[gnu::target("fma")]] void wide_pass_main_fma(WideCarrier& carrier, WidePass& pass,
                                               const WideFrameInputs& frame, bool compensated) {
  wide_pass_main_body(carrier, pass, frame, compensated);
}
#endif

void wide_pass_main(WideCarrier& carrier, WidePass& pass, const WideFrameInputs& frame,
                    bool compensated) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  if (pass.fma) {
    wide_pass_main_fma(carrier, pass, frame, compensated);
    return;
  }
#endif
  wide_pass_main_baseline(carrier, pass, frame, compensated);
}

// The sub-sample's frame inputs: the performance signals, the pitch
// smoother's step and the note.
[[gnu::always_inline]] inline WideFrameInputs wide_epoch_frame(ModularVoice& voice) {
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
  frame.frequency = deliver_precise_pitch_inline(carrier.pitch, signals[0], p);
  frame.note = carrier.pitch.note;
  frame.gate = voice.gate ? 1.0 : 0.0;
  frame.velocity = static_cast<double>(voice.velocity);
  frame.signal_1 = signals[1];
  frame.signal_2 = signals[2];
  frame.signal_0 = signals[0];
  frame.signal_3 = signals[3];
  return frame;
}

template <bool Timed, bool Checked>
WideEpochResult run_epoch(ModularVoice& voice, CheckedSourceContext* context,
                          WidePass* pass = nullptr) {
  const Program& program = *voice.program;
  const WideFrameInputs frame = wide_epoch_frame(voice);
  WideCarrier& carrier = *voice.wide;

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

  bool stepped = false;
  if constexpr (!Timed && !Checked) {
    if (pass != nullptr) {
      wide_pass_main(carrier, *pass, frame, program.compensated_sum());
      stepped = true;
    }
  }
  if (!stepped) {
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

// The unit delays' held values, before the untimed pass.
[[gnu::always_inline]] inline void wide_lane_hold_delays(ModularVoice& voice) {
  const Program& program = *voice.program;
  WideCarrier& carrier = *voice.wide;
  const std::span<const ExecutableNode> nodes = program.nodes();
  for (const std::uint64_t index : program.unit_delays()) {
    check_index(index, voice.nodes.size());
    const std::span<double> outputs = wide_outputs(carrier, nodes[index]);
    check_index(0, outputs.size());
    outputs[0] = held_wide_value(voice.nodes[index].state);
  }
}

// The untimed epoch's end: the unit delays' stores, the clock and the
// output pair.
[[gnu::always_inline]] inline WideEpochResult::Rendered wide_lane_close(
    ModularVoice& voice, const WideFrameInputs& frame) {
  const Program& program = *voice.program;
  WideCarrier& carrier = *voice.wide;
  const std::span<const ExecutableNode> nodes = program.nodes();
  for (const std::uint64_t index : program.unit_delays()) {
    const std::span<double> inputs = gather_node<false>(carrier, program, nullptr, index, frame);
    check_index(0, inputs.size());
    store_wide_delay(voice.nodes[index].state, inputs[0]);
  }
  advance_voice_clock(voice);
  const std::span<double> out = wide_outputs(carrier, nodes[program.totals.output_index]);
  check_index(1, out.size());
  return WideEpochResult::Rendered{static_cast<float>(out[0]), static_cast<float>(out[1])};
}

// `refresh_controls` for one lane's step, skipped where the group found the
// node quiet for the block.
[[gnu::always_inline]] inline bool wide_lane_refresh(const WideLaneStep& lane,
                                                     std::span<const double> slots) {
  return !lane.quiet && refresh_controls(*lane.record, slots);
}

// A filter bank step for every active lane: each lane gathers and
// refreshes as its own pass would, then the group's banks step in one call
// and each lane's outputs are widened as the adapted step's.
[[gnu::always_inline]] inline void wide_lanes_filter_bank(WideLanes& lanes, const WidePass& pass,
                                                          const WidePassStep& step,
                                                          std::span<WideLaneStep> table,
                                                          bool compensated, bool gathered) {
  std::array<std::uint8_t, kMaxWideLanes> order;
  std::size_t count = 0;
  for (std::size_t j = 0; j < lanes.count; ++j) {
    if (!lanes.active[j]) continue;
    if (!gathered) {
      wide_pass_gather_into(pass, step, lanes.slots[j], lanes.frames[j], lanes.values[j].data(),
                            lanes.narrow_values[j].data(), compensated);
    }
    wide_lane_refresh(table[j], lanes.slot_spans[j]);
    order[count++] = static_cast<std::uint8_t>(j);
  }
  // The banks also store each output widened into the lane's slots: each is
  // sanitised (finite, within -1e6..=1e6), so the widened value is already
  // what the wide sanitising would give.
  filter_bank_lanes_step(lanes.banks, order.data(), count);
}

// An oscillator step for every active lane: each lane gathers, refreshes
// and clears its outputs as its own pass would, the oscillators step in one
// grouped call, and each lane's outputs are sanitised.
// Where `sanitized_later`, the outputs are left as the kernels stored them
// for the caller to sanitise.
[[gnu::always_inline]] inline void wide_lanes_oscillator(WideLanes& lanes, const WidePass& pass,
                                                         const WidePassStep& step,
                                                         std::span<WideLaneStep> table,
                                                         bool compensated, bool gathered,
                                                         bool sanitized_later = false) {
  union Oscillators {
    Oscillators() noexcept {}
    OscillatorWideLane items[kMaxWideLanes];
  } holder;
  OscillatorWideLane* const oscillators = holder.items;
  // Spans would be cleared on construction; pointers and sizes are not.
  std::array<double*, kMaxWideLanes> outputs;
  std::array<std::size_t, kMaxWideLanes> output_counts;
  std::array<std::uint8_t, kMaxWideLanes> order;
  std::size_t count = 0;
  for (std::size_t j = 0; j < lanes.count; ++j) {
    if (!lanes.active[j]) continue;
    WideLaneStep& lane = table[j];
    if (!gathered) {
      wide_pass_gather_into(pass, step, lanes.slots[j], lanes.frames[j], lanes.values[j].data(),
                            lanes.narrow_values[j].data(), compensated);
    }
    NodeRuntimeRecord& record = *lane.record;
    lane.wide.controls_refreshed = wide_lane_refresh(lane, lanes.slot_spans[j]);
    const double zero = wide_pass_scalar(0.0);
    for (double& output : lane.wide.outputs) output = zero;
    ::new (static_cast<void*>(oscillators + count)) OscillatorWideLane{
        &ProcessorStateAccess::get<ProcessorKind::Oscillator>(record.state), lane.wide.inputs,
        lane.wide.controls, lane.wide.wide_controls, lane.wide.outputs.data()};
    outputs[count] = lane.wide.outputs.data();
    output_counts[count] = lane.wide.outputs.size();
    order[count] = static_cast<std::uint8_t>(j);
    ++count;
  }
  const std::size_t held = lanes.saw_column_of_step[&step - pass.steps.data()];
  if (held < lanes.saw_column_count) {
    oscillator_step_wide_lanes(std::span<const OscillatorWideLane>(oscillators, count),
                               lanes.saw_columns[held], order.data());
  } else {
    oscillator_step_wide_lanes(std::span<const OscillatorWideLane>(oscillators, count));
  }
  if (sanitized_later) return;
  for (std::size_t j = 0; j < count; ++j) {
    for (std::size_t i = 0; i < output_counts[j]; ++i) {
      outputs[j][i] = sanitize_wide_node_output(wide_pass_scalar(outputs[j][i]));
    }
  }
}

// An LFO step for every active lane: each lane gathers and refreshes as
// its own pass would, the LFOs step in one grouped call, and each lane's
// outputs are made as the admitted step makes them (the value sanitised,
// the rest cleared), then widened and sanitised.
[[gnu::always_inline]] inline void wide_lanes_lfo(WideLanes& lanes, const WidePass& pass,
                                                  const WidePassStep& step,
                                                  std::span<WideLaneStep> table, bool compensated,
                                                  bool gathered) {
  std::array<LfoState*, kMaxWideLanes> states;
  std::array<float, kMaxWideLanes> hz;
  std::array<float, kMaxWideLanes> values;
  std::array<const WideLaneStep*, kMaxWideLanes> stepped;
  std::size_t count = 0;
  for (std::size_t j = 0; j < lanes.count; ++j) {
    if (!lanes.active[j]) continue;
    const WideLaneStep& lane = table[j];
    if (!gathered) {
      wide_pass_gather_into(pass, step, lanes.slots[j], lanes.frames[j], lanes.values[j].data(),
                            lanes.narrow_values[j].data(), compensated);
    }
    NodeRuntimeRecord& record = *lane.record;
    wide_lane_refresh(lane, lanes.slot_spans[j]);
    states[count] = &ProcessorStateAccess::get<ProcessorKind::Lfo>(record.state);
    hz[count] = lfo_prelude_rate(lane.narrow.controls[kLfoRateControl]);
    stepped[count] = &lane;
    ++count;
  }
  lfo_step_lanes(states.data(), hz.data(), count, values.data());
  for (std::size_t j = 0; j < count; ++j) {
    const WideLaneStep& lane = *stepped[j];
    const std::span<const float> controls = lane.narrow.controls;
    float* narrow_outputs = lane.narrow.outputs.data();
    const std::size_t output_count = lane.narrow.outputs.size();
    for (std::size_t i = 1; i < output_count; ++i) narrow_outputs[i] = 0.0f;
    narrow_outputs[0] =
        sanitize_node_output(values[j] * controls[kLfoDepthControl] + controls[kLfoOffsetControl]);
    // Sanitised or 0 already: widened, the wide sanitising leaves them.
    double* outputs = lane.wide.outputs.data();
    for (std::size_t i = 0; i < output_count; ++i) {
      outputs[i] = wide_pass_scalar(static_cast<double>(narrow_outputs[i]));
    }
  }
}

// One step of the pass for every active lane, lane after lane: each gathers,
// refreshes, clears, steps and sanitises as its own pass would, with the
// step's arguments moved onto the lane's records, slots and values.
[[gnu::always_inline]] inline void wide_lanes_step(WideLanes& lanes, const WidePass& pass,
                                                   const WidePassStep& step,
                                                   std::span<WideLaneStep> table, bool compensated,
                                                   bool gathered) {
  if (step.lanes == WideLaneForm::FilterBank && &step == pass.steps.data() + lanes.bank_step) {
    wide_lanes_filter_bank(lanes, pass, step, table, compensated, gathered);
    return;
  }
  if (step.lanes == WideLaneForm::Lfo) {
    wide_lanes_lfo(lanes, pass, step, table, compensated, gathered);
    return;
  }
  if (step.lanes == WideLaneForm::Oscillator) {
    wide_lanes_oscillator(lanes, pass, step, table, compensated, gathered);
    return;
  }
  for (std::size_t j = 0; j < lanes.count; ++j) {
    if (!lanes.active[j]) continue;
    WideLaneStep& lane = table[j];
    if (!gathered) {
      wide_pass_gather_into(pass, step, lanes.slots[j], lanes.frames[j], lanes.values[j].data(),
                            lanes.narrow_values[j].data(), compensated);
    }
    NodeRuntimeRecord& record = *lane.record;
    const bool refreshed = wide_lane_refresh(lane, lanes.slot_spans[j]);
    wide_pass_run_node(step, record, lane.wide, lane.narrow, refreshed);
  }
}

[[gnu::always_inline]] inline void wide_lanes_body(WideLanes& lanes, const WidePass& pass,
                                                   bool compensated) {
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    wide_lanes_step(lanes, pass, pass.steps[s],
                    std::span<WideLaneStep>(lanes.steps[s].data(), lanes.count), compensated,
                    false);
  }
}

void wide_lanes_baseline(WideLanes& lanes, const WidePass& pass, bool compensated) {
  wide_lanes_body(lanes, pass, compensated);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
using WideGatherLanes = double __attribute__((vector_size(32)));
using WideGatherMask = std::int64_t __attribute__((vector_size(32)));

[[gnu::target("fma"), gnu::always_inline]] inline WideGatherLanes wide_gather_splat(
    double value) noexcept {
  return WideGatherLanes{value, value, value, value};
}

[[gnu::target("fma"), gnu::always_inline]] inline WideGatherLanes wide_gather_select(
    WideGatherMask mask, WideGatherLanes yes, WideGatherLanes no) noexcept {
  return reinterpret_cast<WideGatherLanes>((reinterpret_cast<WideGatherMask>(yes) & mask) |
                                           (reinterpret_cast<WideGatherMask>(no) & ~mask));
}

// `sanitize_wide_cable_sum` and `sanitize_wide_node_output` (the same
// function) four lanes a register: not finite gives 0, then the clamp.
[[gnu::target("fma"), gnu::always_inline]] inline WideGatherLanes wide_gather_sanitize(
    WideGatherLanes value) noexcept {
  const WideGatherLanes lower = wide_gather_splat(-1.0e6);
  const WideGatherLanes upper = wide_gather_splat(1.0e6);
  const WideGatherLanes raised = wide_gather_select(value < lower, lower, value);
  const WideGatherLanes clamped = wide_gather_select(upper < raised, upper, raised);
  const WideGatherLanes magnitude = reinterpret_cast<WideGatherLanes>(
      reinterpret_cast<WideGatherMask>(value) & std::numeric_limits<std::int64_t>::max());
  const WideGatherMask finite = magnitude <= wide_gather_splat(std::numeric_limits<double>::max());
  return wide_gather_select(finite, clamped, wide_gather_splat(0.0));
}

// `WideCableSum::add`, four lanes a register.
[[gnu::target("fma"), gnu::always_inline]] inline void wide_gather_add(
    WideGatherLanes& high, WideGatherLanes& low, WideGatherLanes term) noexcept {
  const WideGatherLanes sum = high + term;
  const WideGatherLanes term_part = sum - high;
  const WideGatherLanes high_part = sum - term_part;
  low += (high - high_part) + (term - term_part);
  high = sum;
}

// One `Cables` input for four lanes (lanes `first` on), each lane with the
// operations of `wide_pass_cable_sum` and its sanitising.
template <bool Columns>
[[gnu::target("fma"), gnu::always_inline]] inline WideGatherLanes wide_gather_cables(
    const WideLanes& lanes, const WidePass& pass, const WidePassGather& gather,
    const std::array<const double*, 4>& slots, std::size_t first, bool compensated) {
  WideGatherLanes high = wide_gather_splat(-0.0);
  WideGatherLanes low = wide_gather_splat(0.0);
  const WidePassTerm* terms = pass.terms.data() + gather.first;
  for (std::uint32_t t = 0; t < gather.count; ++t) {
    const WidePassTerm& term = terms[t];
    WideGatherLanes value;
    if constexpr (Columns) {
      std::memcpy(&value, lanes.columns[term.slot].lanes.data() + first, sizeof value);
    } else {
      value = WideGatherLanes{slots[0][term.slot], slots[1][term.slot], slots[2][term.slot],
                              slots[3][term.slot]};
    }
    const WideGatherLanes scale = wide_gather_splat(term.scale);
    const WideGatherLanes offset = wide_gather_splat(term.offset);
    if (!compensated) {
      high += offset + scale * value;
      continue;
    }
    const WideGatherLanes product = scale * value;
    low += __builtin_ia32_vfmaddpd256(scale, value, -product);
    wide_gather_add(high, low, product);
    wide_gather_add(high, low, offset);
  }
  const WideGatherLanes zero = wide_gather_splat(0.0);
  const WideGatherLanes sum = wide_gather_select(low == zero, high, high + low);
  return wide_gather_sanitize(sum);
}

// One step's cable inputs for up to four lanes at once (lanes `first` to
// `first + count`), each lane with the operations of `wide_pass_cable_sum`
// and its sanitising; the other inputs lane by lane as
// `wide_pass_gather_into` writes them.
// `Columns`: each term's lanes are loaded from the slot's column.
// `ToColumns` (with `Columns`): every value is stored into its value
// column instead of the lanes' rows.
template <bool Columns, bool ToColumns = false>
[[gnu::target("fma"), gnu::always_inline]] inline void wide_lanes_gather4(
    WideLanes& lanes, const WidePass& pass, const WidePassStep& step, std::size_t first,
    std::size_t count, bool compensated) {
  static_assert(Columns || !ToColumns);
  const WidePassGather* gathers = pass.gathers.data() + step.first_gather;
  // Lanes past the group's read the first lane's slots; nothing is stored
  // for them.
  std::array<const double*, 4> slots;
  for (std::size_t j = 0; j < 4; ++j) slots[j] = lanes.slots[first + (j < count ? j : 0)];
  for (std::uint32_t g = 0; g < step.gather_count; ++g) {
    const WidePassGather& gather = gathers[g];
    if constexpr (ToColumns) {
      if (gather.source != WidePassSource::Cables && gather.source != WidePassSource::UnitCable) {
        double* column = lanes.value_columns[gather.value].lanes.data() + first;
        if (gather.source == WidePassSource::Earlier) {
          std::memcpy(column, lanes.value_columns[gather.first].lanes.data() + first,
                      sizeof(WideGatherLanes));
          continue;
        }
        WideGatherLanes value;
        for (std::size_t j = 0; j < 4; ++j) {
          const WideFrameInputs& frame = lanes.frames[first + (j < count ? j : 0)];
          value[j] = gather.source == WidePassSource::Frequency ? frame.frequency : frame.gate;
        }
        std::memcpy(column, &value, sizeof value);
        continue;
      }
    }
    if (gather.source != WidePassSource::Cables && gather.source != WidePassSource::UnitCable) {
      for (std::size_t j = first; j < first + count; ++j) {
        double* values = lanes.values[j].data();
        double value = 0.0;
        switch (gather.source) {
          case WidePassSource::Frequency:
            value = lanes.frames[j].frequency;
            break;
          case WidePassSource::Gate:
            value = lanes.frames[j].gate;
            break;
          case WidePassSource::Earlier:
          default:
            value = values[gather.first];
            break;
        }
        values[gather.value] = value;
        if (gather.narrow) lanes.narrow_values[j][gather.value] = static_cast<float>(value);
      }
      continue;
    }
    WideGatherLanes result;
    if (gather.source == WidePassSource::UnitCable) {
      WideGatherLanes value;
      if constexpr (Columns) {
        std::memcpy(&value, lanes.columns[gather.first].lanes.data() + first, sizeof value);
      } else {
        value = WideGatherLanes{slots[0][gather.first], slots[1][gather.first],
                                slots[2][gather.first], slots[3][gather.first]};
      }
      result = wide_gather_sanitize(value + wide_gather_splat(0.0));
    } else {
      result = wide_gather_cables<Columns>(lanes, pass, gather, slots, first, compensated);
    }
    if constexpr (ToColumns) {
      std::memcpy(lanes.value_columns[gather.value].lanes.data() + first, &result, sizeof result);
      continue;
    }
    for (std::size_t j = 0; j < count; ++j) {
      lanes.values[first + j][gather.value] = result[j];
      if (gather.narrow) {
        lanes.narrow_values[first + j][gather.value] = static_cast<float>(result[j]);
      }
    }
  }
}

// The group's pass built for the FMA instructions, as `wide_pass_main_fma`;
// each step's inputs are gathered for the whole group first, four lanes a
// register (a lane's inputs read only other nodes' outputs, so its kernels
// see the same values).
[[gnu::target("fma")]] void wide_lanes_fma_rows(WideLanes& lanes, const WidePass& pass,
                                                bool compensated) {
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    const WidePassStep& step = pass.steps[s];
    for (std::size_t first = 0; first < lanes.count; first += 4) {
      wide_lanes_gather4<false>(lanes, pass, step, first,
                                std::min<std::size_t>(4, lanes.count - first), compensated);
    }
    wide_lanes_step(lanes, pass, step, std::span<WideLaneStep>(lanes.steps[s].data(), lanes.count),
                    compensated, true);
  }
}

// After step `s`: each of its `n` outputs that a gather reads, its lanes
// loaded from their slots into its column; where `sanitize`, every output
// is first sanitised across the lanes and stored back into each active
// lane's slot, as `wide_pass_run_node` sanitises a native kernel's outputs.
[[gnu::target("fma"), gnu::always_inline]] inline void wide_lanes_publish(WideLanes& lanes,
                                                                          std::size_t s,
                                                                          std::size_t n,
                                                                          bool sanitize) {
  const std::size_t o = lanes.first_output[s];
  for (std::size_t first = 0; first < lanes.count; first += 4) {
    const std::size_t count = std::min<std::size_t>(4, lanes.count - first);
    // Lanes past the group's read the first lane's slots; nothing is stored
    // into them.
    std::array<double*, 4> slots;
    for (std::size_t j = 0; j < 4; ++j) slots[j] = lanes.slots[first + (j < count ? j : 0)] + o;
    for (std::size_t i = 0; i < n; ++i) {
      const bool read = lanes.column_read[o + i];
      if (!sanitize && !read) continue;
      WideGatherLanes value = WideGatherLanes{slots[0][i], slots[1][i], slots[2][i], slots[3][i]};
      if (sanitize) {
        value = wide_gather_sanitize(value);
        if (!lanes.slot_in_column[o + i]) {
          for (std::size_t j = 0; j < count; ++j) {
            if (lanes.active[first + j]) slots[j][i] = value[j];
          }
        }
      }
      if (read) std::memcpy(lanes.columns[o + i].lanes.data() + first, &value, sizeof value);
    }
  }
}

// A native kernel's step lane by lane, its outputs sanitised afterwards
// across the lanes.
[[gnu::target("fma"), gnu::always_inline]] inline void wide_lanes_native(
    WideLanes& lanes, const WidePassStep& step, std::span<WideLaneStep> table) {
  for (std::size_t j = 0; j < lanes.count; ++j) {
    if (!lanes.active[j]) continue;
    WideLaneStep& lane = table[j];
    const bool refreshed = wide_lane_refresh(lane, lanes.slot_spans[j]);
    const double zero = wide_pass_scalar(0.0);
    for (double& output : lane.wide.outputs) output = zero;
    lane.wide.controls_refreshed = refreshed;
    step.native(lane.record->state, lane.wide);
  }
}

// Four lanes of a column (lanes `first` on).
[[gnu::target("fma"), gnu::always_inline]] inline WideGatherLanes wide_lanes_column(
    const WideLaneColumn& column, std::size_t first) noexcept {
  WideGatherLanes value;
  std::memcpy(&value, column.lanes.data() + first, sizeof value);
  return value;
}

// Value column `index` of four lanes (lanes `first` on).
[[gnu::target("fma"), gnu::always_inline]] inline WideGatherLanes wide_lanes_value(
    const WideLanes& lanes, std::size_t index, std::size_t first) noexcept {
  return wide_lanes_column(lanes.value_columns[index], first);
}

// Control `t` of four lanes (lanes `first` on), as the kernel reads it.
[[gnu::target("fma"), gnu::always_inline]] inline WideGatherLanes wide_lanes_control(
    const std::span<WideLaneStep> table, std::size_t first, std::size_t count, std::size_t t,
    bool wide) noexcept {
  WideGatherLanes value;
  for (std::size_t j = 0; j < 4; ++j) {
    const WideKernelArgs& args = table[first + (j < count ? j : 0)].wide;
    value[j] = wide ? args.wide_controls[t] : static_cast<double>(args.controls[t]);
  }
  return value;
}

// A mixer or output step for every lane in registers: each lane's controls
// refreshed as its own pass would, then the utility kernel's arithmetic in
// its order, its outputs sanitised as `wide_pass_run_node` sanitises them
// and stored into each active lane's slots and the columns read.
[[gnu::target("fma"), gnu::always_inline]] inline void wide_lanes_utility(
    WideLanes& lanes, std::size_t s, std::span<WideLaneStep> table, WideLaneUtility form) {
  const bool fixed = lanes.utility_fixed[s];
  if (!fixed) {
    for (std::size_t j = 0; j < lanes.count; ++j) {
      if (lanes.active[j]) wide_lane_refresh(table[j], lanes.slot_spans[j]);
    }
  }
  const std::array<WideLaneColumn, 4>& controls = lanes.utility_controls[s];
  const bool wide = !table[0].wide.wide_controls.empty();
  const std::size_t in = lanes.first_input[s];
  const std::size_t o = lanes.first_output[s];
  for (std::size_t first = 0; first < lanes.count; first += 4) {
    const std::size_t count = std::min<std::size_t>(4, lanes.count - first);
    std::array<WideGatherLanes, 2> out;
    std::size_t n = 1;
    if (fixed) {
      if (form == WideLaneUtility::Mixer) {
        out[0] = ((wide_lanes_value(lanes, in, first) * wide_lanes_column(controls[0], first) +
                   wide_lanes_value(lanes, in + 1, first) * wide_lanes_column(controls[1], first)) +
                  wide_lanes_value(lanes, in + 2, first) * wide_lanes_column(controls[2], first)) +
                 wide_lanes_value(lanes, in + 3, first) * wide_lanes_column(controls[3], first);
      } else {
        out[0] = wide_lanes_column(controls[0], first) * wide_lanes_value(lanes, in, first) *
                 wide_lanes_column(controls[1], first);
        out[1] = wide_lanes_column(controls[0], first) * wide_lanes_value(lanes, in + 1, first) *
                 wide_lanes_column(controls[2], first);
        n = 2;
      }
    } else if (form == WideLaneUtility::Mixer) {
      out[0] =
          ((wide_lanes_value(lanes, in, first) * wide_lanes_control(table, first, count, 0, wide) +
            wide_lanes_value(lanes, in + 1, first) *
                wide_lanes_control(table, first, count, 1, wide)) +
           wide_lanes_value(lanes, in + 2, first) *
               wide_lanes_control(table, first, count, 2, wide)) +
          wide_lanes_value(lanes, in + 3, first) * wide_lanes_control(table, first, count, 3, wide);
    } else {
      const WideGatherLanes gain = wide_lanes_control(table, first, count, 0, wide);
      const WideGatherLanes balance = wide_lanes_control(table, first, count, 1, wide);
      const WideGatherLanes one = wide_gather_splat(1.0);
      out[0] = gain * wide_lanes_value(lanes, in, first) * _mm256_sqrt_pd(one - balance);
      out[1] = gain * wide_lanes_value(lanes, in + 1, first) * _mm256_sqrt_pd(one + balance);
      n = 2;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const WideGatherLanes value = wide_gather_sanitize(out[i]);
      if (!lanes.slot_in_column[o + i]) {
        for (std::size_t j = 0; j < count; ++j) {
          if (lanes.active[first + j]) lanes.slots[first + j][o + i] = value[j];
        }
      }
      if (lanes.column_read[o + i]) {
        std::memcpy(lanes.columns[o + i].lanes.data() + first, &value, sizeof value);
      }
    }
  }
}

using WideNarrowLanes = float __attribute__((vector_size(16)));

// `sanitize_node_output` four binary32 lanes a register.
[[gnu::target("fma"), gnu::always_inline]] inline WideNarrowLanes wide_narrow_sanitize(
    WideNarrowLanes value) noexcept {
  const WideNarrowLanes lower = WideNarrowLanes{-1.0e6f, -1.0e6f, -1.0e6f, -1.0e6f};
  const WideNarrowLanes upper = WideNarrowLanes{1.0e6f, 1.0e6f, 1.0e6f, 1.0e6f};
  const WideNarrowLanes zero = WideNarrowLanes{0.0f, 0.0f, 0.0f, 0.0f};
  const WideNarrowLanes held = value < lower ? lower : (value > upper ? upper : value);
  const auto magnitude = reinterpret_cast<WideNarrowLanes>(
      reinterpret_cast<std::int32_t __attribute__((vector_size(16)))>(value) &
      std::numeric_limits<std::int32_t>::max());
  return magnitude <= std::numeric_limits<float>::max() ? held : zero;
}

// `wide_lanes_lfo` when every lane is active, its outputs made four lanes a
// register and stored into the lanes' slots and the columns read.
[[gnu::target("fma"), gnu::always_inline]] inline void wide_lanes_lfo_columns(
    WideLanes& lanes, const WidePass& pass, const WidePassStep& step, std::size_t s,
    std::span<WideLaneStep> table, bool compensated) {
  const std::size_t n = step.wide.outputs.size();
  const std::size_t count = lanes.count;
  for (std::size_t j = 0; j < count; ++j) {
    if (!lanes.active[j]) {
      wide_lanes_lfo(lanes, pass, step, table, compensated, true);
      wide_lanes_publish(lanes, s, n, false);
      return;
    }
  }
  std::array<LfoState*, kMaxWideLanes> states;
  std::array<float, kMaxWideLanes> hz;
  std::array<float, kMaxWideLanes> values;
  for (std::size_t j = 0; j < count; ++j) {
    const WideLaneStep& lane = table[j];
    wide_lane_refresh(lane, lanes.slot_spans[j]);
    states[j] = &ProcessorStateAccess::get<ProcessorKind::Lfo>(lane.record->state);
    hz[j] = lfo_prelude_rate(lane.narrow.controls[kLfoRateControl]);
  }
  lfo_step_lanes(states.data(), hz.data(), count, values.data());
  const std::size_t o = lanes.first_output[s];
  for (std::size_t first = 0; first < count; first += 4) {
    const std::size_t c = std::min<std::size_t>(4, count - first);
    WideNarrowLanes value;
    WideNarrowLanes depth;
    WideNarrowLanes offset;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t j = first + (k < c ? k : 0);
      const float* controls = table[j].narrow.controls.data();
      value[k] = values[j];
      depth[k] = controls[kLfoDepthControl];
      offset[k] = controls[kLfoOffsetControl];
    }
    const WideNarrowLanes out = wide_narrow_sanitize(value * depth + offset);
    // Sanitised or 0: widened, the wide sanitising leaves them.
    const WideGatherLanes wide = __builtin_convertvector(out, WideGatherLanes);
    for (std::size_t k = 0; k < c; ++k) {
      const WideLaneStep& lane = table[first + k];
      float* narrow_outputs = lane.narrow.outputs.data();
      double* outputs = lane.wide.outputs.data();
      narrow_outputs[0] = out[k];
      outputs[0] = wide[k];
      for (std::size_t i = 1; i < n; ++i) {
        narrow_outputs[i] = 0.0f;
        outputs[i] = 0.0;
      }
    }
    if (lanes.column_read[o])
      std::memcpy(lanes.columns[o].lanes.data() + first, &wide, sizeof wide);
    for (std::size_t i = 1; i < n; ++i) {
      if (lanes.column_read[o + i]) std::fill_n(lanes.columns[o + i].lanes.data() + first, 4, 0.0);
    }
  }
}

// The LFO step held in the phase columns: `wide_lanes_lfo_columns` for the
// lanes that step, each lane's rate written once (the same bits each
// sub-sample leave it), its phase law's angle and advance four lanes a
// register, the sines in one block.
[[gnu::target("fma"), gnu::always_inline]] inline void wide_lanes_lfo_held(
    WideLanes& lanes, const WidePassStep& step, std::size_t s, std::span<WideLaneStep> table) {
  const std::size_t count = lanes.count;
  if (!lanes.lfo_loaded) {
    std::size_t padding = kMaxWideLanes;
    for (std::size_t j = 0; j < count; ++j) {
      lanes.lfo_held[j] = lanes.active[j];
      if (!lanes.active[j]) continue;
      LfoState& state = ProcessorStateAccess::get<ProcessorKind::Lfo>(table[j].record->state);
      lfo_set_frequency(state, lanes.lfo_hz[j]);
      LfoLegacyPhase& legacy = std::get<LfoLegacyPhase>(state.phase);
      lanes.lfo_phases[j] = &legacy;
      lanes.lfo_phase[j] = legacy.phase;
      lanes.lfo_increment[j] = legacy.increment;
      if (padding == kMaxWideLanes) padding = j;
    }
    // A lane that does not step takes a stepping lane's phase: a sine of
    // its own values, never stored.
    for (std::size_t j = 0; j < kMaxWideLanes; ++j) {
      if (j < count && lanes.lfo_held[j]) continue;
      lanes.lfo_phase[j] = lanes.lfo_phase[padding];
      lanes.lfo_increment[j] = lanes.lfo_increment[padding];
    }
    lanes.lfo_loaded = true;
  }
  alignas(32) std::array<float, kMaxWideLanes> angles;
  alignas(32) std::array<float, kMaxWideLanes> values;
  const WideNarrowLanes one = WideNarrowLanes{1.0f, 1.0f, 1.0f, 1.0f};
  const WideNarrowLanes turn = WideNarrowLanes{6.2831855f, 6.2831855f, 6.2831855f, 6.2831855f};
  for (std::size_t first = 0; first < count; first += 4) {
    WideNarrowLanes phase;
    WideNarrowLanes increment;
    std::memcpy(&phase, lanes.lfo_phase.data() + first, sizeof phase);
    std::memcpy(&increment, lanes.lfo_increment.data() + first, sizeof increment);
    const WideNarrowLanes angle = turn * phase;
    phase += increment;
    phase = phase >= one ? phase - one : phase;
    std::memcpy(lanes.lfo_phase.data() + first, &phase, sizeof phase);
    std::memcpy(angles.data() + first, &angle, sizeof angle);
  }
  math::sin_block(fx::unit_math_isa(), std::span<const float>(angles.data(), count),
                  std::span<float>(values.data(), count));
  const std::size_t n = step.wide.outputs.size();
  const std::size_t o = lanes.first_output[s];
  for (std::size_t first = 0; first < count; first += 4) {
    const std::size_t c = std::min<std::size_t>(4, count - first);
    WideNarrowLanes value;
    WideNarrowLanes depth;
    WideNarrowLanes offset;
    std::memcpy(&value, values.data() + first, sizeof value);
    std::memcpy(&depth, lanes.lfo_depth.data() + first, sizeof depth);
    std::memcpy(&offset, lanes.lfo_offset.data() + first, sizeof offset);
    const WideNarrowLanes out = wide_narrow_sanitize(value * depth + offset);
    // Sanitised or 0: widened, the wide sanitising leaves them.
    const WideGatherLanes wide = __builtin_convertvector(out, WideGatherLanes);
    for (std::size_t k = 0; k < c; ++k) {
      if (!lanes.active[first + k]) continue;
      const WideLaneStep& lane = table[first + k];
      float* narrow_outputs = lane.narrow.outputs.data();
      double* outputs = lane.wide.outputs.data();
      narrow_outputs[0] = out[k];
      if (!lanes.slot_in_column[o]) outputs[0] = wide[k];
      for (std::size_t i = 1; i < n; ++i) {
        narrow_outputs[i] = 0.0f;
        if (!lanes.slot_in_column[o + i]) outputs[i] = 0.0;
      }
    }
    if (lanes.column_read[o])
      std::memcpy(lanes.columns[o].lanes.data() + first, &wide, sizeof wide);
    for (std::size_t i = 1; i < n; ++i) {
      if (lanes.column_read[o + i]) std::fill_n(lanes.columns[o + i].lanes.data() + first, 4, 0.0);
    }
  }
}

// An oscillator step whose every lane is active, quiet and held in the saw
// columns: its inputs gathered into value columns, read from there with the
// controls laid out for the block; the outputs cleared, then sanitised as
// `wide_lanes_oscillator`'s caller sanitises them.
[[gnu::target("fma"), gnu::always_inline]] inline void wide_lanes_oscillator_fixed(
    WideLanes& lanes, const WidePass& pass, const WidePassStep& step, std::size_t s,
    std::span<WideLaneStep> table, bool compensated) {
  for (std::size_t first = 0; first < lanes.count; first += 4) {
    wide_lanes_gather4<true, true>(lanes, pass, step, first,
                                   std::min<std::size_t>(4, lanes.count - first), compensated);
  }
  std::array<double*, kMaxWideLanes> outputs;
  const std::size_t o = lanes.first_output[s];
  const bool direct = lanes.oscillator_direct[s];
  for (std::size_t j = 0; j < lanes.count; ++j) {
    WideLaneStep& lane = table[j];
    // Quiet: its controls are not refreshed.
    lane.wide.controls_refreshed = false;
    if (direct) {
      outputs[j] = lanes.columns[o].lanes.data() + j;
      continue;
    }
    const double zero = wide_pass_scalar(0.0);
    for (double& output : lane.wide.outputs) output = zero;
    outputs[j] = lane.wide.outputs.data();
  }
  const std::size_t first_input = lanes.first_input[s];
  const std::array<const double*, kOscillatorMinimumInputs> inputs = {
      lanes.value_columns[first_input].lanes.data(),
      lanes.value_columns[first_input + 1].lanes.data(),
      lanes.value_columns[first_input + 2].lanes.data(),
      lanes.value_columns[first_input + 3].lanes.data()};
  oscillator_step_wide_columns(lanes.saw_columns[lanes.saw_column_of_step[s]], lanes.count,
                               inputs.data(), outputs.data());
  if (!direct) {
    wide_lanes_publish(lanes, s, step.wide.outputs.size(), true);
    return;
  }
  // The value sanitised in its column; the other outputs, cleared and so
  // sanitised to 0, in theirs.
  for (std::size_t first = 0; first < lanes.count; first += 4) {
    const WideGatherLanes value = wide_gather_sanitize(wide_lanes_column(lanes.columns[o], first));
    std::memcpy(lanes.columns[o].lanes.data() + first, &value, sizeof value);
    for (std::size_t i = 1; i < step.wide.outputs.size(); ++i) {
      std::fill_n(lanes.columns[o + i].lanes.data() + first, 4, 0.0);
    }
  }
}

// The group's pass with the gathers reading the columns.
[[gnu::target("fma")]] void wide_lanes_fma_columns(WideLanes& lanes, const WidePass& pass,
                                                   bool compensated) {
  bool every_lane = true;
  for (std::size_t j = 0; j < lanes.count; ++j) every_lane = every_lane && lanes.active[j];
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    const WidePassStep& step = pass.steps[s];
    const std::span<WideLaneStep> table(lanes.steps[s].data(), lanes.count);
    if (lanes.utility[s] != WideLaneUtility::None) {
      for (std::size_t first = 0; first < lanes.count; first += 4) {
        wide_lanes_gather4<true, true>(lanes, pass, step, first,
                                       std::min<std::size_t>(4, lanes.count - first), compensated);
      }
      wide_lanes_utility(lanes, s, table, lanes.utility[s]);
      continue;
    }
    if (every_lane && lanes.oscillator_fixed[s]) {
      wide_lanes_oscillator_fixed(lanes, pass, step, s, table, compensated);
      continue;
    }
    for (std::size_t first = 0; first < lanes.count; first += 4) {
      wide_lanes_gather4<true>(lanes, pass, step, first,
                               std::min<std::size_t>(4, lanes.count - first), compensated);
    }
    const std::size_t n = step.wide.outputs.size();
    const bool bank = step.lanes == WideLaneForm::FilterBank && s == lanes.bank_step;
    if (step.lanes == WideLaneForm::Oscillator) {
      const std::uint8_t laid = lanes.oscillator_table[s];
      if (laid != kWideLaneNoOscillators && every_lane) {
        // `wide_lanes_oscillator` on the arguments laid out for the block.
        for (std::size_t j = 0; j < lanes.count; ++j) {
          WideLaneStep& lane = table[j];
          lane.wide.controls_refreshed = wide_lane_refresh(lane, lanes.slot_spans[j]);
          const double zero = wide_pass_scalar(0.0);
          for (double& output : lane.wide.outputs) output = zero;
        }
        const std::span<const OscillatorWideLane> laid_lanes(lanes.oscillators[laid].lanes.data(),
                                                             lanes.count);
        const std::size_t held = lanes.saw_column_of_step[s];
        if (held < lanes.saw_column_count) {
          // Every lane is active: the table's lanes are the group's, in order.
          std::array<std::uint8_t, kMaxWideLanes> order;
          for (std::size_t j = 0; j < lanes.count; ++j) order[j] = static_cast<std::uint8_t>(j);
          oscillator_step_wide_lanes(laid_lanes, lanes.saw_columns[held], order.data());
        } else {
          oscillator_step_wide_lanes(laid_lanes);
        }
      } else {
        wide_lanes_oscillator(lanes, pass, step, table, compensated, true, true);
      }
      wide_lanes_publish(lanes, s, n, true);
    } else if (step.lanes == WideLaneForm::Lfo) {
      if (s == lanes.lfo_step) {
        wide_lanes_lfo_held(lanes, step, s, table);
      } else {
        wide_lanes_lfo_columns(lanes, pass, step, s, table, compensated);
      }
    } else if (!bank && step.native != nullptr) {
      wide_lanes_native(lanes, step, table);
      wide_lanes_publish(lanes, s, n, true);
    } else {
      wide_lanes_step(lanes, pass, step, table, compensated, true);
      wide_lanes_publish(lanes, s, n, false);
    }
  }
}

[[gnu::target("fma")]] void wide_lanes_fma(WideLanes& lanes, const WidePass& pass,
                                           bool compensated) {
  if (lanes.columns_active) {
    wide_lanes_fma_columns(lanes, pass, compensated);
  } else {
    wide_lanes_fma_rows(lanes, pass, compensated);
  }
}
#endif

// Whether the pass resolved from `voice` steps as `pass` does: the same
// kernels over the same offsets of its own arrays.
[[gnu::noinline]] bool wide_lane_resolves_alike(ModularVoice& voice, const WidePass& pass,
                                                const NodeRuntimeRecord* first_records,
                                                const double* first_slots) {
  WidePass own;
  if (!resolve_wide_pass(voice, own) || own.step_count != pass.step_count || own.fma != pass.fma) {
    return false;
  }
  const NodeRuntimeRecord* records = voice.nodes.span().data();
  const double* slots = voice.wide->slots.span().data();
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    const WidePassStep& a = pass.steps[s];
    const WidePassStep& b = own.steps[s];
    if (a.native != b.native || a.adapted != b.adapted || a.first_gather != b.first_gather ||
        a.gather_count != b.gather_count || a.record - first_records != b.record - records ||
        a.wide.outputs.data() - first_slots != b.wide.outputs.data() - slots ||
        a.wide.outputs.size() != b.wide.outputs.size() ||
        a.wide.inputs.data() - pass.values.data() != b.wide.inputs.data() - own.values.data() ||
        a.wide.inputs.size() != b.wide.inputs.size() ||
        a.narrow.outputs.size() != b.narrow.outputs.size()) {
      return false;
    }
  }
  return true;
}

// The FMA form runs where the processor has the instructions and the active
// level (which tests lower to run each form) reaches AVX2.
bool wide_pass_fma_supported() noexcept {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  return cpu::active_vector_level() >= cpu::VectorLevel::Avx2 && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

// Whether step `s` is a mixer or an output node in every lane, with the
// arguments the grouped step reads, its inputs within the value columns.
WideLaneUtility wide_lanes_utility_form(const WideLanes& lanes, const WidePass& pass,
                                        std::size_t s) {
  const WidePassStep& step = pass.steps[s];
  if (step.native == nullptr || step.lanes != WideLaneForm::EachLane ||
      lanes.first_input[s] + step.wide.inputs.size() > kWideColumnValues) {
    return WideLaneUtility::None;
  }
  WideLaneUtility form = WideLaneUtility::None;
  for (std::size_t j = 0; j < lanes.count; ++j) {
    const WideLaneStep& lane = lanes.steps[s][j];
    const ProcessorState& state = lane.record->state;
    if (!state.holds_state() || state.kind() != ProcessorKind::Utility ||
        lane.wide.wide_controls.empty() != lanes.steps[s][0].wide.wide_controls.empty()) {
      return WideLaneUtility::None;
    }
    const std::size_t controls = lane.wide.wide_controls.empty() ? lane.wide.controls.size()
                                                                 : lane.wide.wide_controls.size();
    const std::size_t inputs = lane.wide.inputs.size();
    const std::size_t outputs = lane.wide.outputs.size();
    WideLaneUtility own = WideLaneUtility::None;
    switch (ProcessorStateAccess::get<ProcessorKind::Utility>(state).kind) {
      case UtilitySubKind::Mixer:
        if (inputs >= 4 && controls >= 4 && outputs == 1) own = WideLaneUtility::Mixer;
        break;
      case UtilitySubKind::Output:
        if (inputs >= 2 && controls >= 2 && outputs == 2) own = WideLaneUtility::Output;
        break;
      default:
        break;
    }
    if (own == WideLaneUtility::None || (j > 0 && own != form)) return WideLaneUtility::None;
    form = own;
  }
  return form;
}

// A grouped utility step's controls for the block, where they cannot move;
// lanes past the group's repeat the first lane's.
void wide_lanes_fix_utility_controls(WideLanes& lanes, std::size_t s) {
  lanes.utility_fixed[s] = false;
  if (lanes.utility[s] == WideLaneUtility::None) return;
  for (std::size_t j = 0; j < lanes.count; ++j) {
    if (!lanes.steps[s][j].quiet) return;
  }
  lanes.utility_fixed[s] = true;
  for (std::size_t j = 0; j < kMaxWideLanes; ++j) {
    const WideKernelArgs& args = lanes.steps[s][j < lanes.count ? j : 0].wide;
    const auto control = [&](std::size_t t) {
      return args.wide_controls.empty() ? static_cast<double>(args.controls[t])
                                        : args.wide_controls[t];
    };
    std::array<WideLaneColumn, 4>& controls = lanes.utility_controls[s];
    if (lanes.utility[s] == WideLaneUtility::Mixer) {
      for (std::size_t t = 0; t < 4; ++t) controls[t].lanes[j] = control(t);
    } else {
      const double balance = control(1);
      controls[0].lanes[j] = control(0);
      controls[1].lanes[j] = std::sqrt(1.0 - balance);
      controls[2].lanes[j] = std::sqrt(1.0 + balance);
    }
  }
}

// Whether step s's oscillators step from the columns for the block (every
// lane quiet and its saw held, the step's inputs within the value columns),
// and if so their controls and constant inputs laid out; the first input
// of each step is known.
void wide_lanes_fix_oscillator(WideLanes& lanes, const WidePass& pass, std::size_t s) {
  lanes.oscillator_fixed[s] = false;
  const WidePassStep& step = pass.steps[s];
  const std::size_t held = lanes.saw_column_of_step[s];
  if (!lanes.columns_active || step.lanes != WideLaneForm::Oscillator ||
      held >= lanes.saw_column_count || lanes.count > kOscillatorWideColumnLanes ||
      step.wide.inputs.size() < kOscillatorMinimumInputs ||
      lanes.first_input[s] + step.wide.inputs.size() > kWideColumnValues ||
      !oscillator_wide_columns_direct()) {
    return;
  }
  OscillatorWideColumns& columns = lanes.saw_columns[held];
  for (std::size_t j = 0; j < lanes.count; ++j) {
    if (!lanes.steps[s][j].quiet || !columns.held[j]) return;
  }
  for (std::uint32_t g = step.first_gather; g < step.first_gather + step.gather_count; ++g) {
    // Gathered into the value columns alone: no binary32 copy, and an
    // earlier value copied from this step's own inputs.
    const WidePassGather& gather = pass.gathers[g];
    if (gather.value >= kWideColumnValues || gather.narrow) return;
    if (gather.source == WidePassSource::Earlier &&
        (gather.first < lanes.first_input[s] || gather.first >= kWideColumnValues)) {
      return;
    }
  }
  lanes.oscillator_fixed[s] = true;
  for (std::size_t j = 0; j < lanes.count; ++j) {
    const WideKernelArgs& args = lanes.steps[s][j].wide;
    oscillator_wide_columns_fix(columns, j, args.controls, args.wide_controls);
  }
  // The inputs that hold constants from the resolution; the gathers write
  // the others.
  const std::size_t first_input = lanes.first_input[s];
  for (std::size_t i = first_input; i < first_input + step.wide.inputs.size(); ++i) {
    for (std::size_t j = 0; j < kMaxWideLanes; ++j) {
      lanes.value_columns[i].lanes[j] = lanes.values[j < lanes.count ? j : 0][i];
    }
  }
}

// Whether step s's LFOs step from the phase columns for the block (the
// first LFO step, every lane's LFO a quiet sine on the binary32 phase law,
// its sines taken in one block as `lfo_step_lanes` takes them), and if so
// their rates and controls laid out.
void wide_lanes_hold_lfo(WideLanes& lanes, const WidePass& pass, std::size_t s) {
  const WidePassStep& step = pass.steps[s];
  if (!lanes.columns_active || lanes.lfo_step < pass.step_count ||
      step.lanes != WideLaneForm::Lfo || fx::unit_math_isa() != math::MathIsa::Avx2) {
    return;
  }
  for (std::size_t j = 0; j < lanes.count; ++j) {
    const WideLaneStep& lane = lanes.steps[s][j];
    const LfoState& state = ProcessorStateAccess::get<ProcessorKind::Lfo>(lane.record->state);
    if (!lane.quiet || state.waveform != LfoWaveform::Sine ||
        !std::holds_alternative<LfoLegacyPhase>(state.phase) ||
        lane.narrow.controls.size() <= kLfoOffsetControl) {
      return;
    }
  }
  lanes.lfo_step = s;
  for (std::size_t j = 0; j < kMaxWideLanes; ++j) {
    const float* controls = lanes.steps[s][j < lanes.count ? j : 0].narrow.controls.data();
    lanes.lfo_hz[j] = lfo_prelude_rate(controls[kLfoRateControl]);
    lanes.lfo_depth[j] = controls[kLfoDepthControl];
    lanes.lfo_offset[j] = controls[kLfoOffsetControl];
  }
}

// Marks the slots the gathers read and copies them into the columns, or
// leaves the columns unused.
void wide_lanes_lay_columns(WideLanes& lanes, const WidePass& pass, std::size_t slot_count) {
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    lanes.first_output[s] =
        static_cast<std::uint32_t>(pass.steps[s].wide.outputs.data() - lanes.first_slots);
  }
  lanes.columns_active = !lanes.delays && slot_count <= kWideColumnSlots;
  lanes.slot_count = slot_count;
  std::fill(lanes.slot_in_column.begin(), lanes.slot_in_column.end(), false);
  lanes.lfo_step = pass.step_count;
  lanes.lfo_loaded = false;
  std::fill(lanes.oscillator_direct.begin(), lanes.oscillator_direct.end(), false);
  lanes.pair_in_column = false;
  std::fill(lanes.lfo_held.begin(), lanes.lfo_held.end(), false);
  std::size_t oscillator_tables = 0;
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    lanes.oscillator_table[s] = kWideLaneNoOscillators;
    if (!lanes.columns_active || pass.steps[s].lanes != WideLaneForm::Oscillator ||
        oscillator_tables == kWideLaneOscillatorSteps) {
      continue;
    }
    lanes.oscillator_table[s] = static_cast<std::uint8_t>(oscillator_tables);
    OscillatorWideLane* items = lanes.oscillators[oscillator_tables++].lanes.data();
    for (std::size_t j = 0; j < lanes.count; ++j) {
      const WideLaneStep& lane = lanes.steps[s][j];
      ::new (static_cast<void*>(items + j)) OscillatorWideLane{
          &ProcessorStateAccess::get<ProcessorKind::Oscillator>(lane.record->state),
          lane.wide.inputs, lane.wide.controls, lane.wide.wide_controls, lane.wide.outputs.data()};
    }
  }
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    lanes.first_input[s] =
        static_cast<std::uint32_t>(pass.steps[s].wide.inputs.data() - pass.values.data());
    wide_lanes_fix_oscillator(lanes, pass, s);
    wide_lanes_hold_lfo(lanes, pass, s);
    lanes.utility[s] =
        lanes.columns_active ? wide_lanes_utility_form(lanes, pass, s) : WideLaneUtility::None;
    wide_lanes_fix_utility_controls(lanes, s);
    if (lanes.utility[s] == WideLaneUtility::None) continue;
    // The inputs that hold constants from the resolution; the gathers write
    // the others.
    const std::size_t first_input = lanes.first_input[s];
    for (std::size_t i = first_input; i < first_input + pass.steps[s].wide.inputs.size(); ++i) {
      for (std::size_t j = 0; j < kMaxWideLanes; ++j) {
        lanes.value_columns[i].lanes[j] = lanes.values[j < lanes.count ? j : 0][i];
      }
    }
  }
  if (!lanes.columns_active) return;
  std::fill(lanes.column_read.begin(), lanes.column_read.end(), false);
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    const WidePassStep& step = pass.steps[s];
    for (std::uint32_t g = step.first_gather; g < step.first_gather + step.gather_count; ++g) {
      const WidePassGather& gather = pass.gathers[g];
      if (gather.source == WidePassSource::UnitCable) lanes.column_read[gather.first] = true;
      if (gather.source != WidePassSource::Cables) continue;
      for (std::uint32_t t = gather.first; t < gather.first + gather.count; ++t) {
        lanes.column_read[pass.terms[t].slot] = true;
      }
    }
  }
  for (std::size_t i = 0; i < slot_count; ++i) {
    for (std::size_t j = 0; j < kMaxWideLanes; ++j) {
      lanes.columns[i].lanes[j] = j < lanes.count ? lanes.slots[j][i] : 0.0;
    }
  }
  // Only the FMA form keeps values in the columns alone; a modulated node
  // reads its sources from its lane's slots.
  if (!pass.fma) return;
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    for (std::size_t j = 0; j < lanes.count; ++j) {
      if (lanes.steps[s][j].record->modulation) return;
    }
  }
  // The output pair too is kept in its columns alone, read from there at
  // each sub-sample's end.
  const std::size_t output = static_cast<std::size_t>(lanes.output_pairs[0] - lanes.slots[0]);
  if (output + 1 < slot_count) {
    lanes.pair_slot = output;
    lanes.column_read[output] = true;
    lanes.column_read[output + 1] = true;
    lanes.pair_in_column = true;
  }
  for (std::size_t i = 0; i < slot_count; ++i) {
    lanes.slot_in_column[i] =
        lanes.column_read[i] && (lanes.pair_in_column || (i != output && i != output + 1));
  }
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    if (!lanes.oscillator_fixed[s]) continue;
    const std::size_t o = lanes.first_output[s];
    bool direct = !pass.steps[s].wide.outputs.empty();
    for (std::size_t i = 0; i < pass.steps[s].wide.outputs.size(); ++i) {
      direct = direct && lanes.slot_in_column[o + i];
    }
    lanes.oscillator_direct[s] = direct;
  }
}

// Whether the grouped filter bank keeps its band outputs (all but its
// first) for each lane's store: the group's columns are laid (so the slots
// its gathers read are known), no gather reads a band output, no node is
// modulated (a modulation reads its source's slot), neither is the output
// pair, and no adapted step follows the bank (the band outputs' binary32
// copies are the last the adapter outputs hold, as after the voice's own
// last step).
void wide_lanes_defer_bank_outputs(WideLanes& lanes, const WidePass& pass) {
  for (std::size_t j = 0; j < kMaxWideLanes; ++j) lanes.banks.defer_bands[j] = false;
  const std::size_t s = lanes.bank_step;
  if (s >= pass.step_count || !lanes.columns_active) return;
  for (std::size_t later = s + 1; later < pass.step_count; ++later) {
    if (pass.steps[later].native == nullptr) return;
  }
  for (std::size_t t = 0; t < pass.step_count; ++t) {
    for (std::size_t j = 0; j < lanes.count; ++j) {
      if (lanes.steps[t][j].record->modulation) return;
    }
  }
  const std::size_t o = lanes.first_output[s];
  const std::size_t n = pass.steps[s].wide.outputs.size();
  const std::size_t output = static_cast<std::size_t>(lanes.output_pairs[0] - lanes.slots[0]);
  if (o + n > kWideColumnSlots) return;
  for (std::size_t i = o + 1; i < o + n; ++i) {
    if (lanes.column_read[i] || i == output || i == output + 1) return;
  }
  for (std::size_t j = 0; j < lanes.count; ++j) lanes.banks.defer_bands[j] = true;
}

}  // namespace

bool resolve_wide_pass(ModularVoice& voice, WidePass& pass) {
  const Program& program = *voice.program;
  if (voice.wide == nullptr || voice.wide->history) return false;
  WideCarrier& carrier = *voice.wide;
  const std::span<const std::uint64_t> order = program.execution_order();
  if (order.size() > kWidePassStepCapacity) return false;
  const std::span<const ExecutableNode> nodes = program.nodes();
  double* slots = carrier.slots.span().data();
  const std::size_t slot_count = carrier.slots.size();
  std::size_t value_count = 0;
  std::size_t gather_count = 0;
  std::size_t term_count = 0;
  std::size_t step_count = 0;
  for (const std::uint64_t index : order) {
    if (index >= nodes.size() || index >= voice.nodes.size()) return false;
    const ExecutableNode& node = nodes[index];
    NodeRuntimeRecord& record = voice.nodes[index];
    ProcessorState& state = record.state;
    if (state.empty()) return false;
    if (node.first_output_signal > slot_count ||
        node.output_count > slot_count - node.first_output_signal) {
      return false;
    }
    const std::span<const ExecutableInput> ports = node.inputs.span();
    if (ports.size() > kWidePassInputCapacity - value_count) return false;
    const std::span<const double> wide_controls = record.controls.wide_values
                                                      ? record.controls.wide_values->span()
                                                      : std::span<const double>{};
    WidePassStep& step = pass.steps[step_count++];
    const auto first_value = static_cast<std::uint32_t>(value_count);
    step.record = &record;
    step.wide = WideKernelArgs{};
    step.wide.inputs = std::span<const double>(pass.values.data() + first_value, ports.size());
    step.wide.controls = record.controls.values.span();
    step.wide.wide_controls = wide_controls;
    step.wide.outputs = std::span<double>(slots + node.first_output_signal, node.output_count);
    step.wide.frame = &pass.frame;
    step.wide.rate = voice.internal_rate;
    step.wide.clocked = program.clocked(index) ? 1 : 0;
    step.narrow = KernelArgs{};
    step.native = nullptr;
    step.adapted = nullptr;
    step.lanes = WideLaneForm::EachLane;
    if (runs_native_wide_kernel(state.kind(), state.law(), !wide_controls.empty())) {
      step.native = wide_native_kernel(state);
      if (state.kind() == ProcessorKind::Oscillator && node.output_count >= 1) {
        step.lanes = WideLaneForm::Oscillator;
      }
    } else {
      if (ports.size() > carrier.adapter_inputs.size() ||
          node.output_count > carrier.adapter_outputs.size() ||
          !processor_dispatch_admits(state, ports.size(), record.controls.values.size(),
                                     node.output_count)) {
        return false;
      }
      step.adapted = admitted_kernel_f32(state);
      // The grouped bank writes every output the node has.
      if (state.kind() == ProcessorKind::FilterBank && node.output_count == kFilterBankOutputs) {
        step.lanes = WideLaneForm::FilterBank;
      }
      if (state.kind() == ProcessorKind::Lfo && node.output_count >= 1 &&
          record.controls.values.size() > kLfoOffsetControl) {
        step.lanes = WideLaneForm::Lfo;
      }
      step.narrow.inputs =
          std::span<const float>(pass.narrow_values.data() + first_value, ports.size());
      step.narrow.controls = record.controls.values.span();
      step.narrow.outputs = carrier.adapter_outputs.span().first(node.output_count);
      step.narrow.frame = &pass.narrow_frame;
      step.narrow.rate = voice.internal_rate;
      step.narrow.clocked = step.wide.clocked;
      step.narrow.modulated = record.modulation.has_value();
    }
    step.first_gather = static_cast<std::uint32_t>(gather_count);
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const ExecutableInput& port = ports[i];
      const auto value = static_cast<std::uint32_t>(value_count++);
      pass.values[value] = 0.0;
      pass.narrow_values[value] = 0.0f;
      WidePassGather gather{value, 0, 0, WidePassSource::Cables, step.adapted != nullptr};
      if (port.sources.empty()) {
        switch (port.fallback) {
          case PortFallback::NoteFrequency:
            gather.source = WidePassSource::Frequency;
            break;
          case PortFallback::NoteGate:
            gather.source = WidePassSource::Gate;
            break;
          case PortFallback::One:
            pass.values[value] = 1.0;
            pass.narrow_values[value] = 1.0f;
            continue;
          case PortFallback::Input:
            // Only an earlier input of the node; any other stays with the
            // node-by-node pass and its bounds check.
            if (port.fallback_input >= i) return false;
            gather.source = WidePassSource::Earlier;
            gather.first = first_value + static_cast<std::uint32_t>(port.fallback_input);
            break;
          case PortFallback::Zero:
          default:
            continue;
        }
      } else {
        const std::span<const TargetTerm> sources = port.sources.span();
        if (sources.size() > kWidePassTermCapacity - term_count) return false;
        gather.first = static_cast<std::uint32_t>(term_count);
        gather.count = static_cast<std::uint32_t>(sources.size());
        for (const TargetTerm& source : sources) {
          if (source.source_slot >= slot_count) return false;
          pass.terms[term_count++] = WidePassTerm{source.scale.widened(), source.offset.widened(),
                                                  static_cast<std::uint32_t>(source.source_slot)};
        }
        const WidePassTerm& only = pass.terms[gather.first];
        if (sources.size() == 1 && base::bits_of(only.scale) == base::bits_of(1.0) &&
            base::bits_of(only.offset) == base::bits_of(0.0)) {
          gather.source = WidePassSource::UnitCable;
          gather.first = only.slot;
          gather.count = 0;
        }
      }
      pass.gathers[gather_count++] = gather;
    }
    step.gather_count = static_cast<std::uint32_t>(gather_count) - step.first_gather;
  }
  pass.step_count = step_count;
  pass.fma = wide_pass_fma_supported();
  return true;
}

std::size_t wide_lane_width(cpu::VectorLevel level) noexcept {
  switch (level) {
    case cpu::VectorLevel::Scalar:
      return 1;
    case cpu::VectorLevel::Sse41:
    case cpu::VectorLevel::Avx:
      return 2;
    case cpu::VectorLevel::Avx2:
      return 4;
    case cpu::VectorLevel::Avx512f:
      return 8;
  }
  return 1;
}

std::size_t wide_group_width(cpu::VectorLevel level) noexcept {
  if (level == cpu::VectorLevel::Avx2 && wide_lanes_grouped_at(level)) return kMaxWideLanes;
  return std::min(wide_lane_width(level), kMaxWideLanes);
}

bool wide_lanes_grouped_at(cpu::VectorLevel level) noexcept {
  // Below AVX2 the group's lane-by-lane gathers (their fused operations
  // library calls) cost more than the saws' two lanes a register and the
  // banks' eight sections a register save: the factory's first sound
  // measures about 1.2 times slower grouped than alone at AVX, and slower
  // at SSE4.1 too, so each voice renders alone there; with AVX2 and FMA the
  // group is faster (measured).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  return level >= cpu::VectorLevel::Avx2 && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

bool wide_lanes_grouped_faster() noexcept {
  return wide_lanes_grouped_at(cpu::active_vector_level());
}

bool wide_voices_share_lanes(const ModularVoice& first, const ModularVoice& voice) noexcept {
  const auto fits = [](const ModularVoice& v) {
    return v.wide != nullptr && !v.wide->history && !v.history && !v.glide;
  };
  return fits(first) && fits(voice) && voice.program.same_record(first.program) &&
         voice.resources == first.resources &&
         base::bits_of(voice.internal_rate) == base::bits_of(first.internal_rate) &&
         voice.output_return.legacy.factor == first.output_return.legacy.factor &&
         voice.nodes.size() == first.nodes.size() &&
         voice.wide->slots.size() == first.wide->slots.size() &&
         voice.wide->inputs.size() == first.wide->inputs.size() &&
         voice.wide->adapter_inputs.size() == first.wide->adapter_inputs.size() &&
         voice.wide->adapter_outputs.size() == first.wide->adapter_outputs.size();
}

bool resolve_wide_lanes(std::span<ModularVoice* const> voices, WidePass& pass, WideLanes& lanes) {
  if (voices.empty() || voices.size() > kMaxWideLanes) return false;
  ModularVoice& first = *voices[0];
  for (const ModularVoice* voice : voices) {
    if (!wide_voices_share_lanes(first, *voice)) return false;
  }
  if (!resolve_wide_pass(first, pass)) return false;
  lanes.first_records = first.nodes.span().data();
  lanes.first_slots = first.wide->slots.span().data();
  for (std::size_t j = 1; j < voices.size(); ++j) {
    if (!wide_lane_resolves_alike(*voices[j], pass, lanes.first_records, lanes.first_slots)) {
      return false;
    }
  }
  if (pass.step_count > kMaxWideLaneSteps) return false;
  const Program& program = *first.program;
  const std::span<const ExecutableNode> nodes = program.nodes();
  const std::size_t output_index = program.totals.output_index;
  // An output pair that the slots do not hold is the voice's own path's
  // fault to raise.
  if (output_index >= nodes.size() || nodes[output_index].output_count < 2 ||
      nodes[output_index].first_output_signal > first.wide->slots.size() ||
      nodes[output_index].output_count >
          first.wide->slots.size() - nodes[output_index].first_output_signal) {
    return false;
  }
  lanes.delays = !program.unit_delays().empty();
  lanes.compensated = program.compensated_sum();
  lanes.count = voices.size();
  lanes.bank_step = pass.step_count;
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    if (pass.steps[s].lanes == WideLaneForm::FilterBank) {
      lanes.bank_step = s;
      break;
    }
  }
  lanes.saw_column_count = 0;
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    const bool held = pass.steps[s].lanes == WideLaneForm::Oscillator &&
                      lanes.saw_column_count < lanes.saw_columns.size();
    lanes.saw_column_of_step[s] =
        static_cast<std::uint8_t>(held ? lanes.saw_column_count++ : lanes.saw_columns.size());
  }
  for (std::size_t j = 0; j < voices.size(); ++j) {
    ModularVoice& voice = *voices[j];
    WideCarrier& carrier = *voice.wide;
    lanes.voices[j] = &voice;
    lanes.active[j] = true;
    lanes.frame_fixed[j] = false;
    lanes.slots[j] = carrier.slots.span().data();
    lanes.slot_spans[j] = carrier.slots.span();
    lanes.output_pairs[j] = lanes.slots[j] + nodes[output_index].first_output_signal;
    // The constants the resolution wrote; the rest are gathered.
    std::copy(pass.values.begin(), pass.values.end(), lanes.values[j].begin());
    std::copy(pass.narrow_values.begin(), pass.narrow_values.end(), lanes.narrow_values[j].begin());
    double* values = lanes.values[j].data();
    float* narrow_values = lanes.narrow_values[j].data();
    for (std::size_t s = 0; s < pass.step_count; ++s) {
      const WidePassStep& step = pass.steps[s];
      const auto node = static_cast<std::size_t>(step.record - lanes.first_records);
      const auto first_input =
          static_cast<std::size_t>(step.wide.inputs.data() - pass.values.data());
      const auto first_output =
          static_cast<std::size_t>(step.wide.outputs.data() - lanes.first_slots);
      const std::size_t input_count = step.wide.inputs.size();
      NodeRuntimeRecord& record = voice.nodes.span().data()[node];
      WideLaneStep& lane = lanes.steps[s][j];
      lane.record = &record;
      lane.quiet = !record.modulation && !record.controls.any_active();
      lane.wide = step.wide;
      lane.wide.inputs = std::span<const double>(values + first_input, input_count);
      lane.wide.controls = record.controls.values.span();
      lane.wide.wide_controls = record.controls.wide_values ? record.controls.wide_values->span()
                                                            : std::span<const double>{};
      lane.wide.outputs =
          std::span<double>(lanes.slots[j] + first_output, step.wide.outputs.size());
      lane.wide.frame = &lanes.frames[j];
      lane.narrow = step.narrow;
      if (step.native == nullptr) {
        lane.narrow.inputs = std::span<const float>(narrow_values + first_input, input_count);
        lane.narrow.controls = record.controls.values.span();
        lane.narrow.outputs = carrier.adapter_outputs.span().first(step.narrow.outputs.size());
        lane.narrow.frame = &lanes.narrow_frames[j];
        lane.narrow.modulated = record.modulation.has_value();
      }
      if (s == lanes.bank_step) {
        // Its settings stay for the block where its controls are quiet and
        // no gather writes its tuning or Q input (the note is the voice's
        // for the block).
        bool fixed = lane.quiet;
        for (std::uint32_t g = step.first_gather; g < step.first_gather + step.gather_count; ++g) {
          const std::uint32_t value = pass.gathers[g].value;
          if (value == first_input + 1 || value == first_input + 2) fixed = false;
        }
        filter_bank_lanes_place(
            lanes.banks, j, ProcessorStateAccess::get<ProcessorKind::FilterBank>(record.state),
            lane.narrow.controls, lane.narrow.inputs, &lanes.narrow_frames[j].note,
            lane.narrow.outputs, lane.wide.outputs, fixed);
      }
      if (lanes.saw_column_of_step[s] < lanes.saw_column_count) {
        oscillator_wide_columns_place(
            lanes.saw_columns[lanes.saw_column_of_step[s]], j,
            ProcessorStateAccess::get<ProcessorKind::Oscillator>(record.state));
      }
    }
    lanes.banks_held[j] = lanes.bank_step < pass.step_count;
  }
  wide_lanes_lay_columns(lanes, pass, first.wide->slots.size());
  wide_lanes_defer_bank_outputs(lanes, pass);
  return true;
}

void wide_lanes_store_slots(WideLanes& lanes, std::size_t j) {
  check_index(j, lanes.count);
  if (!lanes.active[j]) return;
  for (std::size_t i = 0; i < lanes.slot_count; ++i) {
    if (lanes.slot_in_column[i]) lanes.slots[j][i] = lanes.columns[i].lanes[j];
  }
}

void wide_lanes_release(WideLanes& lanes, std::size_t j) {
  check_index(j, lanes.count);
  wide_lanes_store_slots(lanes, j);
  if (lanes.banks_held[j]) filter_bank_lanes_store(lanes.banks, j);
  for (std::size_t k = 0; k < lanes.saw_column_count; ++k) {
    oscillator_wide_columns_store(lanes.saw_columns[k], j);
  }
  if (lanes.lfo_held[j]) lanes.lfo_phases[j]->phase = lanes.lfo_phase[j];
  lanes.lfo_held[j] = false;
  lanes.banks_held[j] = false;
  lanes.active[j] = false;
}

void wide_lanes_finish(WideLanes& lanes) {
  for (std::size_t j = 0; j < lanes.count; ++j) wide_lanes_release(lanes, j);
}

void wide_epoch_lanes(WideLanes& lanes, const WidePass& pass,
                      std::span<WideEpochResult::Rendered> out) {
  const bool compensated = lanes.compensated;
  for (std::size_t j = 0; j < lanes.count; ++j) {
    if (!lanes.active[j]) continue;
    ModularVoice& voice = *lanes.voices[j];
    if (!lanes.frame_fixed[j]) {
      // Read before the frame is made: a source or smoother that settles in
      // this sub-sample gives the next one other bits.
      const bool fixed =
          voice.performance.wide_settled && !voice.pitch_smoothing && !voice.wide->pitch.glide;
      lanes.frames[j] = wide_epoch_frame(voice);
      lanes.narrow_frames[j] = wide_pass_narrow_frame(lanes.frames[j]);
      lanes.frame_fixed[j] = fixed;
    }
    if (lanes.delays) wide_lane_hold_delays(voice);
  }
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  if (pass.fma) {
    wide_lanes_fma(lanes, pass, compensated);
  } else {
    wide_lanes_baseline(lanes, pass, compensated);
  }
#else
  wide_lanes_baseline(lanes, pass, compensated);
#endif
  if (lanes.delays) {
    for (std::size_t j = 0; j < lanes.count; ++j) {
      if (!lanes.active[j]) continue;
      out[j] = wide_lane_close(*lanes.voices[j], lanes.frames[j]);
    }
    return;
  }
  // `wide_lane_close` without delays: the clock and the output pair.
  for (std::size_t j = 0; j < lanes.count; ++j) {
    if (!lanes.active[j]) continue;
    ModularVoice& voice = *lanes.voices[j];
    if (voice.uses_clock) advance_voice_clock(voice);
    if (lanes.pair_in_column) {
      out[j] = WideEpochResult::Rendered{
          static_cast<float>(lanes.columns[lanes.pair_slot].lanes[j]),
          static_cast<float>(lanes.columns[lanes.pair_slot + 1].lanes[j])};
      continue;
    }
    const double* pair = lanes.output_pairs[j];
    out[j] = WideEpochResult::Rendered{static_cast<float>(pair[0]), static_cast<float>(pair[1])};
  }
}

WideEpochResult wide_epoch_resolved(ModularVoice& voice, WidePass& pass) {
  return run_epoch<false, false>(voice, nullptr, &pass);
}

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
