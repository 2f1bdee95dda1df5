#include "core/synth/runtime/modular_voice.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/math/fused_multiply_add.hpp"
#include "core/math/math.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/nodes/clock/musical_clock_node.hpp"
#include "core/synth/nodes/envelope/envelope_node.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/lanes/lane_vectors.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/runtime/wide/wide_epoch.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {
namespace {

using base::check_index;

// The node's seed for one voice: always odd.
std::uint32_t node_seed(std::uint32_t identity, std::uint64_t voice_index) noexcept {
  const std::uint32_t v = static_cast<std::uint32_t>(voice_index + 1);
  return ((identity * 0x85EBCA6Bu) ^ (v * 0x9E3779B9u)) | 1u;
}

float step(FloatSmoother& smoother) noexcept {
  smoother.value += (smoother.target - smoother.value) * smoother.coefficient;
  return smoother.value;
}

double step(OnePoleSmoother& smoother) noexcept {
  one_pole_smoother_step(smoother);
  return smoother.value;
}

bool tuning_is_plain(const ModularVoice& voice) noexcept {
  return voice.program->equal_temperament_at_440();
}

void recompute_pitch_smoothing(ModularVoice& voice) noexcept {
  voice.pitch_smoothing =
      voice.pitch_offset.value != 0.0 || voice.pitch_offset_base != 0.0 || !tuning_is_plain(voice);
}

void snap_pitch_offset(ModularVoice& voice) noexcept {
  if (std::isfinite(voice.pitch_offset_base)) {
    voice.pitch_offset.value = voice.pitch_offset_base;
    voice.pitch_offset.target = voice.pitch_offset_base;
  }
  recompute_pitch_smoothing(voice);
}

void snap_gain_smoothers(ModularVoice& voice) noexcept {
  if (std::isfinite(voice.voice_config.gain)) {
    voice.gain.value = voice.gain.target = voice.voice_config.gain;
  }
  if (std::isfinite(voice.voice_config.velocity_amount)) {
    voice.velocity_amount.value = voice.velocity_amount.target = voice.voice_config.velocity_amount;
  }
}

float tempered_frequency(ModularVoice& voice, float t) noexcept {
  const std::uint32_t bits = base::bits_of(t);
  if (bits == voice.cached_note_bits) return voice.cached_note_frequency;
  voice.cached_note_bits = bits;
  float note = std::isfinite(t) ? t : 69.0f;
  note = std::clamp(note, -150.0f, 150.0f);
  voice.cached_note_frequency = 440.0f * math::exp2((note - 69.0f) / 12.0f);
  return voice.cached_note_frequency;
}

float voice_frequency(ModularVoice& voice, float bend, bool glide) {
  if (glide) {
    base::ensure(voice.glide != nullptr, kMonoTopologyGlideText);
    const double g = step_mono_glide(*voice.glide).value;
    voice.glide->current_offset = g;
    const double p = voice.pitch_smoothing ? step(voice.pitch_offset) : 0.0;
    return transpose_frequency_cached(voice.frequency_memo, 440.0, g + bend + p);
  }
  if (!voice.pitch_smoothing) return tempered_frequency(voice, bend + voice.note);
  const double p = step(voice.pitch_offset);
  if (tuning_is_plain(voice)) {
    const float f = tempered_frequency(voice, bend + voice.note);
    if (p != 0.0 || std::isnan(p)) return transpose_frequency_cached(voice.frequency_memo, f, p);
    // A settled offset of exactly 0 over a zero base needs no conversion.
    voice.pitch_smoothing = voice.pitch_offset_base != 0.0;
    return f;
  }
  return transpose_frequency_cached(voice.frequency_memo, voice.key_frequency,
                                    p + bend + voice.key_offset);
}

std::span<float> node_outputs(ModularVoice& voice, const ExecutableNode& node) {
  const std::size_t length = voice.slots.size();
  if (node.first_output_signal > length || node.output_count > length - node.first_output_signal) {
    base::index_out_of_bounds(node.first_output_signal + node.output_count, length);
  }
  return voice.slots.span().subspan(node.first_output_signal, node.output_count);
}

void record_taps(ModularVoice& voice, const CompiledTimingTable& timing, std::size_t index) {
  if (index >= timing.entries.size()) return;
  SignalHistory& history = *voice.history;
  for (const TimingTap& tap : timing.entries[index].taps) {
    check_index(tap.signal, voice.slots.size());
    const std::uint64_t at = tap.delay_line_offset + history.position;
    check_index(at, history.values.size());
    history.values[at] = voice.slots[tap.signal];
  }
}

// Whether the main pass of `voice` may run unchecked: each node of the
// execution order exists, its inputs fit the scratch and are admitted, its
// output range fits the slots, and the dispatch admits its state; the output
// node's range holds two slots.
bool main_pass_admitted(const ModularVoice& voice) noexcept {
  if (voice.wide) return false;
  const Program& program = *voice.program;
  const std::span<const ExecutableNode> nodes = program.nodes();
  const std::size_t slot_count = voice.slots.size();
  const auto outputs_fit = [&](const ExecutableNode& node) {
    return node.first_output_signal <= slot_count &&
           node.output_count <= slot_count - node.first_output_signal;
  };
  for (const std::uint64_t index : program.execution_order()) {
    if (index >= voice.nodes.size() || index >= nodes.size()) return false;
    const ExecutableNode& node = nodes[index];
    const NodeRuntimeRecord& record = voice.nodes[index];
    if (node.inputs.size() > voice.inputs.size()) return false;
    if (!inputs_admitted(node.inputs.span(), slot_count) || !outputs_fit(node)) return false;
    if (!processor_dispatch_admits(record.state, node.inputs.size(), record.controls.values.size(),
                                   node.output_count)) {
      return false;
    }
  }
  const std::uint64_t output = program.totals.output_index;
  return output < nodes.size() && outputs_fit(nodes[output]) && nodes[output].output_count >= 2;
}

template <bool Timed>
void gather(ModularVoice& voice, const Program& program, std::size_t index,
            const VoiceFrameInputs& frame, std::span<float> inputs) {
  const ExecutableNode& node = program.nodes()[index];
  if constexpr (Timed) {
    const CompiledTimingTable& timing = *program.timing();
    check_index(index, timing.entries.size());
    gather_timed_inputs(node.inputs.span(), timing.entries[index], *voice.history, timing,
                        voice.slots.span(), frame, inputs);
  } else {
    gather_inputs(node.inputs.span(), voice.slots.span(), frame, inputs);
  }
}

// The main pass of a voice whose plan `main_pass_admitted` accepted: each
// node of the execution order gathers its inputs, refreshes the controls
// that move and steps its kernel, in the order and with the arithmetic of
// the checked pass, reading and writing the voice's arrays directly.
template <bool Timed>
void admitted_main_pass(ModularVoice& voice, const Program& program,
                        const VoiceFrameInputs& frame) {
  const ExecutableNode* nodes = program.nodes().data();
  NodeRuntimeRecord* records = voice.nodes.span().data();
  float* slots = voice.slots.span().data();
  float* scratch = voice.inputs.span().data();
  for (const std::uint64_t index : program.execution_order()) {
    const ExecutableNode& node = nodes[index];
    NodeRuntimeRecord& record = records[index];
    const std::size_t input_count = node.inputs.size();
    if constexpr (Timed) {
      gather<true>(voice, program, index, frame, std::span<float>(scratch, input_count));
    } else {
      gather_admitted_inputs(node.inputs.span(), slots, frame, scratch);
    }
    bool refreshed = false;
    if (record.modulation) {
      control_recurrence_apply_f32(record.controls, *record.modulation, voice.slots.span());
      refreshed = true;
    } else if (record.controls.any_active()) {
      control_recurrence_refresh(record.controls);
      refreshed = true;
    }
    const std::uint8_t clocked = program.clocked(index) ? 1 : 0;
    dispatch_admitted_node_processor_f32(
        record, std::span<const float>(scratch, input_count), refreshed, frame, clocked,
        voice.internal_rate, std::span<float>(slots + node.first_output_signal, node.output_count));
    if constexpr (Timed) record_taps(voice, *program.timing(), index);
  }
}

// The admitted main pass of an untimed voice, resolved before a block from
// the program and the voice's arrays: for each node of the execution order,
// its record, kernel entry, control and output slots, and its own run of
// input values. An unconnected input that reads a constant holds it from
// the resolution on; the others are gathered each sample by the pass's
// input operations (cable terms with their scale and offset in binary32,
// the note's frequency or gate, or an earlier input of the node). Every
// voice of a program resolves the same offsets; the list lives on the
// rendering stack for one block, so the voice's storage stays what its plan
// says. Programs beyond the capacities step through `admitted_main_pass`.
constexpr std::size_t kFlatStepCapacity = kMaxStorageRows;
constexpr std::size_t kFlatInputCapacity = 512;
constexpr std::size_t kFlatTermCapacity = 512;

struct FlatTerm {
  float scale;
  float offset;
  std::uint32_t slot;
};

// `UnitCable` is one cable of scale 1 and offset +0: its sum -0 + (1 * x + 0)
// is x + 0 for every x (the product is x, or x's quieted NaN, which the sum
// also gives), so it reads `slot` without the term.
enum class FlatSource : std::uint8_t { Cables, Frequency, Gate, Earlier, UnitCable };

// Writes one input value each sample.
struct FlatGather {
  std::uint32_t value;
  // The terms of `Cables`, the earlier input's value an `Earlier` copies, or
  // the slot a `UnitCable` reads.
  std::uint32_t first;
  std::uint32_t count;
  FlatSource source;
};

struct FlatStep {
  NodeRuntimeRecord* record;
  AdmittedKernelF32 kernel;
  // The kernel's arguments, resolved with the pass: its input values, the
  // record's controls, its output slots, the rate and the plan's flags. Each
  // sample sets only the frame and whether the controls were refreshed.
  KernelArgs args;
  std::uint32_t first_gather;
  std::uint32_t gather_count;
};

// Left uninitialised: resolving writes what the pass reads.
struct FlatPass {
  std::size_t step_count;
  std::array<FlatStep, kFlatStepCapacity> steps;
  std::array<float, kFlatInputCapacity> values;
  std::array<FlatGather, kFlatInputCapacity> gathers;
  std::array<FlatTerm, kFlatTermCapacity> terms;
};

// Resolves the pass of a voice `main_pass_admitted` accepted; false (the
// pass is not used) when the program exceeds the capacities.
bool resolve_flat_pass(ModularVoice& voice, FlatPass& pass) {
  const Program& program = *voice.program;
  const std::span<const std::uint64_t> order = program.execution_order();
  if (order.size() > kFlatStepCapacity) return false;
  const ExecutableNode* nodes = program.nodes().data();
  NodeRuntimeRecord* records = voice.nodes.span().data();
  float* slots = voice.slots.span().data();
  std::size_t value_count = 0;
  std::size_t gather_count = 0;
  std::size_t term_count = 0;
  std::size_t step_count = 0;
  for (const std::uint64_t index : order) {
    const ExecutableNode& node = nodes[index];
    NodeRuntimeRecord& record = records[index];
    const std::span<const ExecutableInput> ports = node.inputs.span();
    if (ports.size() > kFlatInputCapacity - value_count) return false;
    FlatStep& step = pass.steps[step_count++];
    const auto first_value = static_cast<std::uint32_t>(value_count);
    step.record = &record;
    step.kernel = admitted_kernel_f32(record.state);
    step.args = KernelArgs{};
    step.args.inputs = std::span<const float>(pass.values.data() + first_value, ports.size());
    step.args.controls = record.controls.values.span();
    step.args.outputs = std::span<float>(slots + node.first_output_signal, node.output_count);
    step.args.rate = voice.internal_rate;
    step.args.clocked = program.clocked(index) ? 1 : 0;
    step.args.modulated = record.modulation.has_value();
    step.first_gather = static_cast<std::uint32_t>(gather_count);
    for (const ExecutableInput& port : ports) {
      const auto value = static_cast<std::uint32_t>(value_count++);
      pass.values[value] = 0.0f;
      FlatGather gather{value, 0, 0, FlatSource::Cables};
      if (port.sources.empty()) {
        switch (port.fallback) {
          case PortFallback::NoteFrequency:
            gather.source = FlatSource::Frequency;
            break;
          case PortFallback::NoteGate:
            gather.source = FlatSource::Gate;
            break;
          case PortFallback::One:
            pass.values[value] = 1.0f;
            continue;
          case PortFallback::Input:
            gather.source = FlatSource::Earlier;
            gather.first = first_value + port.fallback_input;
            break;
          case PortFallback::Zero:
          default:
            continue;
        }
      } else {
        const std::span<const TargetTerm> sources = port.sources.span();
        if (sources.size() > kFlatTermCapacity - term_count) return false;
        gather.first = static_cast<std::uint32_t>(term_count);
        gather.count = static_cast<std::uint32_t>(sources.size());
        for (const TargetTerm& source : sources) {
          pass.terms[term_count++] = FlatTerm{static_cast<float>(source.scale.widened()),
                                              static_cast<float>(source.offset.widened()),
                                              static_cast<std::uint32_t>(source.source_slot)};
        }
        const FlatTerm& only = pass.terms[gather.first];
        if (gather.count == 1 && base::bits_of(only.scale) == base::bits_of(1.0f) &&
            base::bits_of(only.offset) == base::bits_of(0.0f)) {
          gather.source = FlatSource::UnitCable;
          gather.first = only.slot;
        }
      }
      pass.gathers[gather_count++] = gather;
    }
    step.gather_count = static_cast<std::uint32_t>(gather_count) - step.first_gather;
  }
  pass.step_count = step_count;
  return true;
}

// One step's input values of one voice, into `values` (the pass's own or a
// lane's copy laid out like it).
[[gnu::always_inline]] inline void flat_gather(const FlatPass& pass, const FlatStep& step,
                                               const float* slots, const VoiceFrameInputs& frame,
                                               float* values) {
  const FlatGather* gathers = pass.gathers.data() + step.first_gather;
  for (std::uint32_t g = 0; g < step.gather_count; ++g) {
    const FlatGather& gather = gathers[g];
    switch (gather.source) {
      case FlatSource::Cables: {
        const FlatTerm* term = pass.terms.data() + gather.first;
        float sum = -0.0f;
        for (std::uint32_t t = 0; t < gather.count; ++t) {
          sum += term[t].scale * slots[term[t].slot] + term[t].offset;
        }
        values[gather.value] = sanitize_cable_sum(sum);
        break;
      }
      case FlatSource::UnitCable:
        values[gather.value] = sanitize_cable_sum(slots[gather.first] + 0.0f);
        break;
      case FlatSource::Frequency:
        values[gather.value] = frame.frequency;
        break;
      case FlatSource::Gate:
        values[gather.value] = frame.gate;
        break;
      case FlatSource::Earlier:
      default:
        values[gather.value] = values[gather.first];
        break;
    }
  }
}

// The controls that move this sample; true when any was recomputed.
[[gnu::always_inline]] inline bool flat_refresh(NodeRuntimeRecord& record, bool modulated,
                                                std::span<const float> slots) {
  if (modulated) {
    control_recurrence_apply_f32(record.controls, *record.modulation, slots);
    return true;
  }
  if (record.controls.any_active()) {
    control_recurrence_refresh(record.controls);
    return true;
  }
  return false;
}

// One sample of the resolved pass: the reads, refreshes, kernel calls and
// arithmetic of `admitted_main_pass`, in its order.
void flat_main_pass(ModularVoice& voice, FlatPass& pass, const VoiceFrameInputs& frame) {
  const float* slots = voice.slots.span().data();
  const std::span<const float> all_slots = voice.slots.span();
  float* values = pass.values.data();
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    FlatStep& step = pass.steps[s];
    flat_gather(pass, step, slots, frame, values);
    NodeRuntimeRecord& record = *step.record;
    const bool refreshed = flat_refresh(record, step.args.modulated, all_slots);
    step.args.frame = &frame;
    step.args.controls_refreshed = refreshed;
    step.kernel(record.state, step.args);
  }
}

struct SubSample {
  float left = 0.0f;
  float right = 0.0f;
  std::optional<InstrumentRenderFault> fault;
};

// One sub-sample of a binary32 voice: performance signals, pitch, the
// unit-delay passes around the main pass, the ring and the clock.
// The start of a binary32 sub-sample: performance signals, pitch, the gate
// into the ring and the unit delays' held values.
template <bool Glide, bool Timed>
[[gnu::always_inline]] inline VoiceFrameInputs binary32_sub_step_begin(ModularVoice& voice) {
  const Program& program = *voice.program;
  const std::array<float, kPerformanceSignalCount> signals =
      read_performance_signals(voice.performance);
  VoiceFrameInputs frame;
  frame.clock = &voice.clock;
  frame.frequency = voice_frequency(voice, signals[0], Glide);
  frame.note = voice.note;
  frame.gate = voice.gate ? 1.0f : 0.0f;
  frame.velocity = voice.velocity;
  frame.signal_0 = signals[0];
  frame.signal_1 = signals[1];
  frame.signal_2 = signals[2];
  frame.signal_3 = signals[3];

  const CompiledTimingTable* timing = nullptr;
  if constexpr (Timed) {
    base::ensure(voice.history.has_value(), kTimedLoopTransportText);
    timing = program.timing();
    base::ensure(timing != nullptr, kCompiledTransportText);
    if (const auto gate_base = program.gate_channel_base()) {
      const std::uint64_t at = *gate_base + voice.history->position;
      check_index(at, voice.history->values.size());
      voice.history->values[at] = frame.gate;
    }
  }

  const std::span<const ExecutableNode> nodes = program.nodes();
  for (const std::uint64_t index : program.unit_delays()) {
    check_index(index, voice.nodes.size());
    const NodeRuntimeRecord& record = voice.nodes[index];
    const std::span<float> outputs = node_outputs(voice, nodes[index]);
    check_index(0, outputs.size());
    outputs[0] = record.state.kind() == ProcessorKind::UnitDelay
                     ? unit_delay_held_value(record.state)
                     : 0.0f;
    if constexpr (Timed) record_taps(voice, *timing, index);
  }
  return frame;
}

// The end of a binary32 sub-sample: the unit delays' stores, the ring and
// the clock, and the output node's pair.
template <bool Timed>
[[gnu::always_inline]] inline std::array<float, 2> binary32_sub_step_close(
    ModularVoice& voice, const VoiceFrameInputs& frame) {
  const Program& program = *voice.program;
  const std::span<const ExecutableNode> nodes = program.nodes();
  for (const std::uint64_t index : program.unit_delays()) {
    const ExecutableNode& node = nodes[index];
    if (node.inputs.size() > voice.inputs.size()) {
      base::index_out_of_bounds(node.inputs.size(), voice.inputs.size());
    }
    const std::span<float> inputs = voice.inputs.span().first(node.inputs.size());
    gather<Timed>(voice, program, index, frame, inputs);
    check_index(0, inputs.size());
    NodeRuntimeRecord& record = voice.nodes[index];
    if (record.state.kind() == ProcessorKind::UnitDelay) unit_delay_store(record.state, inputs[0]);
  }

  if constexpr (Timed) {
    voice.history->position = (voice.history->position + 1) & voice.history->mask;
  }
  advance_voice_clock(voice);
  const std::span<float> out = node_outputs(voice, nodes[program.totals.output_index]);
  check_index(1, out.size());
  return {out[0], out[1]};
}

template <bool Timed>
[[gnu::always_inline]] inline SubSample binary32_sub_step_end(ModularVoice& voice,
                                                              const VoiceFrameInputs& frame) {
  const std::array<float, 2> out = binary32_sub_step_close<Timed>(voice, frame);
  return SubSample{out[0], out[1], std::nullopt};
}

template <bool Glide, bool Timed, bool Checked>
SubSample binary32_sub_step(ModularVoice& voice, CheckedSourceContext* context, FlatPass* flat) {
  const Program& program = *voice.program;
  const VoiceFrameInputs frame = binary32_sub_step_begin<Glide, Timed>(voice);
  const CompiledTimingTable* timing = Timed ? program.timing() : nullptr;
  const std::span<const ExecutableNode> nodes = program.nodes();

  if (!Checked && !Timed && flat != nullptr) {
    flat_main_pass(voice, *flat, frame);
  } else if (!Checked && voice.graph_admitted) {
    admitted_main_pass<Timed>(voice, program, frame);
  } else {
    for (const std::uint64_t index : program.execution_order()) {
      check_index(index, voice.nodes.size());
      const ExecutableNode& node = nodes[index];
      NodeRuntimeRecord& record = voice.nodes[index];
      if (node.inputs.size() > voice.inputs.size()) {
        base::index_out_of_bounds(node.inputs.size(), voice.inputs.size());
      }
      const std::span<float> inputs = voice.inputs.span().first(node.inputs.size());
      gather<Timed>(voice, program, index, frame, inputs);
      bool refreshed = false;
      if (record.modulation) {
        control_recurrence_apply_f32(record.controls, *record.modulation, voice.slots.span());
        refreshed = true;
      } else if (record.controls.any_active()) {
        control_recurrence_refresh(record.controls);
        refreshed = true;
      }
      const std::span<float> outputs = node_outputs(voice, node);
      const std::uint8_t clocked = program.clocked(index) ? 1 : 0;
      if constexpr (Checked) {
        const NodeFault fault = dispatch_node_processor_checked(
            record, inputs, refreshed, frame, clocked, voice.internal_rate, outputs, context);
        if (!fault.succeeded()) {
          SubSample failed;
          failed.fault = InstrumentRenderFault{std::nullopt, node.id, fault, 0};
          return failed;
        }
      } else {
        (void)context;
        dispatch_node_processor_f32(record, inputs, refreshed, frame, clocked, voice.internal_rate,
                                    outputs);
      }
      if constexpr (Timed) record_taps(voice, *timing, index);
    }
  }
  return binary32_sub_step_end<Timed>(voice, frame);
}

// The unchecked sub-sample as `binary32_sub_step` renders it, without the
// fault record that only a checked step can fill.
template <bool Glide, bool Timed>
[[gnu::always_inline]] inline std::array<float, 2> binary32_sub_step_unchecked(ModularVoice& voice,
                                                                               FlatPass* flat) {
  const bool resolved = !Timed && flat != nullptr;
  if (!resolved && !voice.graph_admitted) {
    const SubSample sub = binary32_sub_step<Glide, Timed, false>(voice, nullptr, flat);
    return {sub.left, sub.right};
  }
  const VoiceFrameInputs frame = binary32_sub_step_begin<Glide, Timed>(voice);
  if (resolved) {
    flat_main_pass(voice, *flat, frame);
  } else {
    admitted_main_pass<Timed>(voice, *voice.program, frame);
  }
  return binary32_sub_step_close<Timed>(voice, frame);
}

template <bool Checked>
SubSample wide_sub_step(ModularVoice& voice, CheckedSourceContext* context,
                        WidePass* wide_pass = nullptr) {
  const bool timed = voice.wide->history.has_value();
  const WideEpochResult result = [&] {
    if (!Checked && wide_pass != nullptr) return wide_epoch_resolved(voice, *wide_pass);
    if constexpr (Checked) {
      return timed ? wide_epoch_with_transport_checked(voice, context)
                   : wide_epoch_checked(voice, context);
    } else {
      return timed ? wide_epoch_with_transport(voice, context) : wide_epoch(voice, context);
    }
  }();
  if (const auto* faulted = std::get_if<WideEpochResult::Faulted>(&result.outcome)) {
    SubSample failed;
    failed.fault = InstrumentRenderFault{std::nullopt, faulted->node, faulted->cause, 0};
    return failed;
  }
  const auto& rendered = std::get<WideEpochResult::Rendered>(result.outcome);
  return SubSample{rendered.left, rendered.right, std::nullopt};
}

// The unchecked wide sub-sample as `wide_sub_step` renders it; an unchecked
// epoch reports no fault.
[[gnu::always_inline]] inline std::array<float, 2> wide_sub_step_unchecked(ModularVoice& voice,
                                                                           WidePass* wide_pass) {
  const bool timed = voice.wide->history.has_value();
  const WideEpochResult result = wide_pass != nullptr ? wide_epoch_resolved(voice, *wide_pass)
                                 : timed              ? wide_epoch_with_transport(voice, nullptr)
                                                      : wide_epoch(voice, nullptr);
  const auto* rendered = std::get_if<WideEpochResult::Rendered>(&result.outcome);
  if (rendered == nullptr) base::internal_error(kOrdinaryGraphsText);
  return {rendered->left, rendered->right};
}

bool voice_sounds(const ModularVoice& voice) noexcept {
  return envelope_stage(voice.envelope) != EnvelopeStage::Idle ||
         return_tail_pending(voice.output_return);
}

// The frame's amplitude: the velocity amount, envelope and gain each take
// their step, in this order.
[[gnu::always_inline]] inline float step_frame_amplitude(ModularVoice& voice) {
  const float amount = step(voice.velocity_amount);
  const float v = std::isfinite(voice.velocity) ? std::clamp(voice.velocity, 0.0f, 1.0f) : 0.0f;
  const float velocity_scale = amount * (v * v - 1.0f) + 1.0f;
  const float e = envelope_next(voice.envelope);
  const float gain = step(voice.gain);
  return gain * e * velocity_scale;
}

// The frame's end after its sub-samples: velocity, envelope, gain, the
// graph return and the fade.
[[gnu::always_inline]] inline std::array<float, 2> finish_frame(
    ModularVoice& voice, const std::array<float, 4>& lefts, const std::array<float, 4>& rights) {
  const float amplitude = step_frame_amplitude(voice);
  const std::array<float, 2> out =
      graph_return_output(voice.output_return, lefts, rights, amplitude, voice.fade_gain);
  if (voice.fading) {
    voice.fade_gain *= voice.fade_factor;
    if (voice.fade_gain <= 0.001f) reset_voice(voice);
  }
  if (voice_sounds(voice)) voice.sounding = true;
  return out;
}

// `finish_frame` for the block renderers: a frame that the return can leave
// pending is stored into `pending`, to be summed into `left` and `right`
// with the frames around it; any other frame's output is written or added
// at once, after the pending ones. Pending frames are summed before the
// fade's reset and whenever `pending` fills.
template <bool Add>
[[gnu::always_inline]] inline void finish_frame_pending(
    ModularVoice& voice, const std::array<float, 4>& lefts, const std::array<float, 4>& rights,
    std::size_t frame, PendingReturnFrames& pending, std::span<float> left,
    std::span<float> right) {
  const float amplitude = step_frame_amplitude(voice);
  if (graph_return_store(voice.output_return, lefts, rights, amplitude, voice.fade_gain, frame,
                         pending)) {
    if (pending.count == PendingReturnFrames::kCapacity) {
      graph_return_sum_pending(voice.output_return, pending, left, right, Add);
    }
  } else {
    graph_return_sum_pending(voice.output_return, pending, left, right, Add);
    const std::array<float, 2> out =
        graph_return_output(voice.output_return, lefts, rights, amplitude, voice.fade_gain);
    if constexpr (Add) {
      left[frame] += out[0];
      right[frame] += out[1];
    } else {
      left[frame] = out[0];
      right[frame] = out[1];
    }
  }
  if (voice.fading) {
    voice.fade_gain *= voice.fade_factor;
    if (voice.fade_gain <= 0.001f) {
      graph_return_sum_pending(voice.output_return, pending, left, right, Add);
      reset_voice(voice);
    }
  }
  if (voice_sounds(voice)) voice.sounding = true;
}

// `frame_step` unchecked, for the block renderers: the frame's output goes
// through `finish_frame_pending`.
template <bool Glide, bool Timed, bool Add>
[[gnu::always_inline]] inline void frame_step_pending(ModularVoice& voice, std::size_t frame,
                                                      PendingReturnFrames& pending,
                                                      std::span<float> left, std::span<float> right,
                                                      FlatPass* flat, WidePass* wide_pass) {
  const std::uint32_t w = voice.output_return.legacy.factor;
  std::array<float, 4> lefts{};
  std::array<float, 4> rights{};
  for (std::uint32_t s = 0; s < w; ++s) {
    std::array<float, 2> sub{};
    if (voice.wide) {
      sub = wide_sub_step_unchecked(voice, wide_pass);
    } else {
      sub = binary32_sub_step_unchecked<Glide, Timed>(voice, flat);
    }
    lefts[s] = sub[0];
    rights[s] = sub[1];
  }
  finish_frame_pending<Add>(voice, lefts, rights, frame, pending, left, right);
}

template <bool Glide, bool Timed, bool Checked>
VoiceStepResult frame_step(ModularVoice& voice, float& left, float& right,
                           CheckedSourceContext* context, FlatPass* flat = nullptr,
                           WidePass* wide_pass = nullptr) {
  if constexpr (Checked) {
    if (!voice_sounds(voice)) return VoiceStepResult{VoiceStepResult::Rendered{0.0f, 0.0f, false}};
  }
  const std::uint32_t w = voice.output_return.legacy.factor;
  std::array<float, 4> lefts{};
  std::array<float, 4> rights{};
  for (std::uint32_t s = 0; s < w; ++s) {
    SubSample sub = voice.wide ? wide_sub_step<Checked>(voice, context, wide_pass)
                               : binary32_sub_step<Glide, Timed, Checked>(voice, context, flat);
    if (sub.fault) {
      sub.fault->lane = static_cast<std::uint8_t>(s);
      return VoiceStepResult{VoiceStepResult::Faulted{*sub.fault}};
    }
    lefts[s] = sub.left;
    rights[s] = sub.right;
  }
  const std::array<float, 2> out = finish_frame(voice, lefts, rights);
  left = out[0];
  right = out[1];
  return VoiceStepResult{VoiceStepResult::Rendered{out[0], out[1], true}};
}

// The block of a wide voice through its resolved pass, when the pass fits;
// apart from `render_block` so the two passes never share its stack.
template <bool Glide, bool Add>
[[gnu::noinline]] std::size_t render_wide_block(ModularVoice& voice, std::span<float> left,
                                                std::span<float> right, std::size_t n) {
  WidePass pass;
  WidePass* resolved = resolve_wide_pass(voice, pass) ? &pass : nullptr;
  PendingReturnFrames pending;
  std::size_t produced = 0;
  for (; produced < n; ++produced) {
    if (!voice_sounds(voice)) break;
    frame_step_pending<Glide, false, Add>(voice, produced, pending, left, right, nullptr, resolved);
  }
  graph_return_sum_pending(voice.output_return, pending, left, right, Add);
  if (produced > 0 && voice_sounds(voice)) voice.sounding = true;
  return produced;
}

template <bool Glide, bool Timed, bool Add>
std::size_t render_block(ModularVoice& voice, std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  if (!Timed && n > 0 && voice.wide && !voice.wide->history && voice_sounds(voice)) {
    return render_wide_block<Glide, Add>(voice, left, right, n);
  }
  // Whether the block steps the resolved pass is decided once per block.
  FlatPass flat;
  const bool resolved = !Timed && n > 0 && voice.graph_admitted && voice_sounds(voice) &&
                        resolve_flat_pass(voice, flat);
  PendingReturnFrames pending;
  std::size_t produced = 0;
  for (; produced < n; ++produced) {
    if (!voice_sounds(voice)) break;
    frame_step_pending<Glide, Timed, Add>(voice, produced, pending, left, right,
                                          resolved ? &flat : nullptr, nullptr);
  }
  graph_return_sum_pending(voice.output_return, pending, left, right, Add);
  if (produced > 0 && voice_sounds(voice)) voice.sounding = true;
  return produced;
}

// Whether a voice may step in a group of lanes: the untimed binary32 shape
// without glide whose main pass runs unchecked.
bool voice_fits_lanes(const ModularVoice& voice) noexcept {
  return voice.graph_admitted && !voice.wide && !voice.glide && !voice.history;
}

// A voice of a group: where its records, slots and input values are.
struct GroupLane {
  ModularVoice* voice;
  NodeRuntimeRecord* records;
  float* slots;
  float* values;
  VoiceFrameInputs frame;
  std::size_t produced;
  bool active;
};

// The grouped step's per-lane arguments, made once per block: filling them
// for every node step would cost more than the step.
struct GroupScratch {
  std::array<ProcessorState*, kMaxVoiceLanes> states;
  std::array<KernelArgs, kMaxVoiceLanes> args;
  KernelArgs alone;
};

// One step of the resolved pass for every active lane: each lane gathers
// and refreshes as its own pass would, then the node steps through the
// kind's grouped kernel or lane by lane.
void group_pass_step(const FlatPass& pass, const FlatStep& step,
                     const NodeRuntimeRecord* first_records, const float* first_values,
                     const float* first_slots, std::span<GroupLane> lanes,
                     AdmittedGroupKernelF32 group_kernel, GroupScratch& scratch) {
  const std::size_t node = static_cast<std::size_t>(step.record - first_records);
  const std::size_t first_input = static_cast<std::size_t>(step.args.inputs.data() - first_values);
  const std::size_t first_output = static_cast<std::size_t>(step.args.outputs.data() - first_slots);
  std::array<ProcessorState*, kMaxVoiceLanes>& states = scratch.states;
  std::array<KernelArgs, kMaxVoiceLanes>& args = scratch.args;
  std::size_t count = 0;
  for (GroupLane& lane : lanes) {
    if (!lane.active) continue;
    flat_gather(pass, step, lane.slots, lane.frame, lane.values);
    NodeRuntimeRecord& record = lane.records[node];
    const std::span<const float> all_slots = lane.voice->slots.span();
    // Filled where the kernel reads it: a copy of a record just written
    // would wait on the stores.
    KernelArgs& lane_args = group_kernel == nullptr ? scratch.alone : args[count];
    lane_args = step.args;
    lane_args.modulated = record.modulation.has_value();
    lane_args.controls_refreshed = flat_refresh(record, lane_args.modulated, all_slots);
    lane_args.inputs = std::span<const float>(lane.values + first_input, step.args.inputs.size());
    lane_args.controls = record.controls.values.span();
    lane_args.outputs = std::span<float>(lane.slots + first_output, step.args.outputs.size());
    lane_args.frame = &lane.frame;
    if (group_kernel == nullptr) {
      step.kernel(record.state, lane_args);
    } else {
      states[count] = &record.state;
      ++count;
    }
  }
  if (count > 0) {
    group_kernel(std::span<ProcessorState* const>(states.data(), count),
                 std::span<const KernelArgs>(args.data(), count));
  }
}

// The lanes' frames, added into both buffers in lane order frame by frame:
// each lane renders exactly what `render_block<false, false, true>` renders
// for it alone. `pass` is resolved from the first lane's voice; every lane
// shares its program and array sizes.
void mix_group_frames(std::span<GroupLane> lanes, FlatPass& pass, std::span<float> left,
                      std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  ModularVoice& first = *lanes[0].voice;
  const NodeRuntimeRecord* first_records = first.nodes.span().data();
  const float* first_slots = first.slots.span().data();
  const float* first_values = pass.values.data();
  std::array<AdmittedGroupKernelF32, kFlatStepCapacity> group_kernels;
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    group_kernels[s] = admitted_group_kernel_f32(pass.steps[s].record->state);
  }
  const std::uint32_t w = first.output_return.legacy.factor;
  GroupScratch scratch;
  // Each active lane writes its first w sub-samples before its frame reads
  // them; the rest stay zero.
  std::array<std::array<float, 4>, kMaxVoiceLanes> lefts{};
  std::array<std::array<float, 4>, kMaxVoiceLanes> rights{};
  for (std::size_t frame = 0; frame < n; ++frame) {
    bool any = false;
    for (GroupLane& lane : lanes) {
      // A lane that falls silent renders nothing more in this block.
      lane.active = lane.active && voice_sounds(*lane.voice);
      any = any || lane.active;
    }
    if (!any) break;
    for (std::uint32_t sub = 0; sub < w; ++sub) {
      for (GroupLane& lane : lanes) {
        if (lane.active) lane.frame = binary32_sub_step_begin<false, false>(*lane.voice);
      }
      for (std::size_t s = 0; s < pass.step_count; ++s) {
        group_pass_step(pass, pass.steps[s], first_records, first_values, first_slots, lanes,
                        group_kernels[s], scratch);
      }
      for (std::size_t j = 0; j < lanes.size(); ++j) {
        if (!lanes[j].active) continue;
        const SubSample out = binary32_sub_step_end<false>(*lanes[j].voice, lanes[j].frame);
        lefts[j][sub] = out.left;
        rights[j][sub] = out.right;
      }
    }
    for (std::size_t j = 0; j < lanes.size(); ++j) {
      if (!lanes[j].active) continue;
      const std::array<float, 2> out = finish_frame(*lanes[j].voice, lefts[j], rights[j]);
      left[frame] += out[0];
      right[frame] += out[1];
      ++lanes[j].produced;
    }
  }
  for (GroupLane& lane : lanes) {
    if (lane.produced > 0 && voice_sounds(*lane.voice)) lane.voice->sounding = true;
  }
}

// A pass of at most this many steps keeps its lanes' kernel arguments in a
// table laid out once per block (and again when a lane falls silent).
constexpr std::size_t kLaneTableSteps = 16;

// The sounding lanes of a group in lane order, and for each step of the
// pass each of them's state and kernel arguments, by position in that
// order: a grouped kernel takes a step's row as it is.
struct LaneTable {
  std::size_t count;
  std::array<std::size_t, kMaxVoiceLanes> lane;
  std::array<float*, kMaxVoiceLanes> values;
  std::array<const float*, kMaxVoiceLanes> slots;
  std::array<std::span<const float>, kMaxVoiceLanes> all_slots;
  // Each lane's note frequency and gate of the current sub-sample, side by
  // side for the steps that read them.
  std::array<float, kMaxVoiceLanes> frequency;
  std::array<float, kMaxVoiceLanes> gate;
  // Whether any lane's node of a step has a modulation overlay or moving
  // controls: nothing starts a control moving while the voices render, so a
  // step without one refreshes nothing for the rest of the block.
  std::array<bool, kLaneTableSteps> refreshes;
  std::array<std::array<ProcessorState*, kMaxVoiceLanes>, kLaneTableSteps> states;
  std::array<std::array<NodeRuntimeRecord*, kMaxVoiceLanes>, kLaneTableSteps> records;
  std::array<std::array<KernelArgs, kMaxVoiceLanes>, kLaneTableSteps> args;
  // The lanes of each step with a prepared grouped step, laid out by it.
  std::array<PreparedLanesF32, kLaneTableSteps> prepared;
  struct alignas(kPreparedLaneAlign) PreparedRow {
    std::byte bytes[kPreparedLaneBytes * kMaxPreparedLanes];
  };
  static_assert(kMaxPreparedLanes >= kMaxVoiceLanes);
  std::array<PreparedRow, kLaneTableSteps> prepared_lanes;
};

// The inputs of `step` (its first at `first_input` among the values) that
// its gathers write each sub-sample: bit i for input i, every input from
// 64 on in bit 63.
std::uint64_t gathered_inputs(const FlatPass& pass, const FlatStep& step,
                              std::size_t first_input) noexcept {
  std::uint64_t gathered = 0;
  for (std::uint32_t g = step.first_gather; g < step.first_gather + step.gather_count; ++g) {
    const std::size_t value = pass.gathers[g].value;
    if (value < first_input) continue;
    gathered |= std::uint64_t{1} << std::min<std::size_t>(value - first_input, 63);
  }
  return gathered;
}

void fill_lane_table(LaneTable& table, std::span<GroupLane> lanes, const FlatPass& pass,
                     const NodeRuntimeRecord* first_records, const float* first_values,
                     const float* first_slots) {
  table.count = 0;
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    table.prepared[s] =
        prepared_lanes_f32(pass.steps[s].record->state, pass.steps[s].args.outputs.size());
    table.refreshes[s] = false;
  }
  for (std::size_t j = 0; j < lanes.size(); ++j) {
    if (!lanes[j].active) continue;
    const std::size_t p = table.count++;
    GroupLane& lane = lanes[j];
    table.lane[p] = j;
    table.values[p] = lane.values;
    table.slots[p] = lane.slots;
    table.all_slots[p] = lane.voice->slots.span();
    for (std::size_t s = 0; s < pass.step_count; ++s) {
      const FlatStep& step = pass.steps[s];
      const std::size_t node = static_cast<std::size_t>(step.record - first_records);
      const std::size_t first_input =
          static_cast<std::size_t>(step.args.inputs.data() - first_values);
      const std::size_t first_output =
          static_cast<std::size_t>(step.args.outputs.data() - first_slots);
      NodeRuntimeRecord& record = lane.records[node];
      KernelArgs& args = table.args[s][p];
      args = step.args;
      args.modulated = record.modulation.has_value();
      args.controls_refreshed = false;
      table.refreshes[s] = table.refreshes[s] || args.modulated || record.controls.any_active();
      args.inputs = std::span<const float>(lane.values + first_input, step.args.inputs.size());
      args.controls = record.controls.values.span();
      args.outputs = std::span<float>(lane.slots + first_output, step.args.outputs.size());
      args.frame = &lane.frame;
      table.states[s][p] = &record.state;
      table.records[s][p] = &record;
      if (table.prepared[s].prepare != nullptr) {
        table.prepared[s].prepare(record.state, args, table.prepared_lanes[s].bytes, p);
        if (table.prepared[s].fix != nullptr && !args.modulated && !record.controls.any_active()) {
          table.prepared[s].fix(table.prepared_lanes[s].bytes, p,
                                gathered_inputs(pass, step, first_input));
        }
      }
    }
  }
}

// `sanitize_cable_sum` without branches, for sums that lanes take side by
// side: the same clamp of a finite sum, and 0 for any other.
[[gnu::always_inline]] inline float lane_cable_sum(float sum) noexcept {
  const float low = sum < -1.0e6f ? -1.0e6f : sum;
  const float clamped = low > 1.0e6f ? 1.0e6f : low;
  return std::fabs(sum) <= std::numeric_limits<float>::max() ? clamped : 0.0f;
}

// The states the table's prepared steps keep side by side go back to the
// lanes' records.
void finish_lane_table(LaneTable& table, const FlatPass& pass) {
  if (table.count == 0) return;
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    if (table.prepared[s].finish != nullptr) {
      table.prepared[s].finish(table.prepared_lanes[s].bytes, table.count);
    }
  }
  table.count = 0;
}

// One step's input values for every lane of the table, input by input: each
// lane's values are those `flat_gather` writes for it, in its order.
[[gnu::always_inline]] inline void table_gather(const FlatPass& pass, const FlatStep& step,
                                                const LaneTable& table) {
  const std::size_t count = table.count;
  float* const* values = table.values.data();
  const float* const* slots = table.slots.data();
  const FlatGather* gathers = pass.gathers.data() + step.first_gather;
  for (std::uint32_t g = 0; g < step.gather_count; ++g) {
    const FlatGather& gather = gathers[g];
    const std::uint32_t at = gather.value;
    switch (gather.source) {
      case FlatSource::Cables: {
        const FlatTerm* term = pass.terms.data() + gather.first;
        const std::uint32_t terms = gather.count;
        for (std::size_t p = 0; p < count; ++p) {
          const float* lane_slots = slots[p];
          float sum = -0.0f;
          for (std::uint32_t t = 0; t < terms; ++t) {
            sum += term[t].scale * lane_slots[term[t].slot] + term[t].offset;
          }
          values[p][at] = lane_cable_sum(sum);
        }
        break;
      }
      case FlatSource::UnitCable: {
        const std::uint32_t slot = gather.first;
        for (std::size_t p = 0; p < count; ++p) {
          values[p][at] = lane_cable_sum(slots[p][slot] + 0.0f);
        }
        break;
      }
      case FlatSource::Frequency:
        for (std::size_t p = 0; p < count; ++p) values[p][at] = table.frequency[p];
        break;
      case FlatSource::Gate:
        for (std::size_t p = 0; p < count; ++p) values[p][at] = table.gate[p];
        break;
      case FlatSource::Earlier:
      default:
        for (std::size_t p = 0; p < count; ++p) values[p][at] = values[p][gather.first];
        break;
    }
  }
}

// A group's graph values in columns, lane by lane side by side (by position
// in the table): each value slot's lanes, then each input value's. When no
// lane's slots are read outside the pass (no unit delays, no note
// expression, no fade that resets a voice inside the block) and no node
// reads slots through a modulation overlay, the gathers read the slot columns and write the value
// columns, and the prepared steps that take columns read and write them directly; a step that does
// not takes its inputs in its lanes' own rows and leaves its outputs in their slots, which are
// copied into the columns after it. The lanes' slots get the columns back before the table is laid
// out again and at the block's end. Positions past the table's count hold zeros.
constexpr std::size_t kColumnSlotCapacity = 256;
constexpr std::size_t kColumnValueCapacity = 256;
struct alignas(32) LaneColumns {
  bool active;
  std::size_t slot_count;
  std::size_t value_count;
  std::array<bool, kLaneTableSteps> direct;
  std::array<std::uint32_t, kLaneTableSteps> first_input;
  std::array<std::uint32_t, kLaneTableSteps> first_output;
  std::array<std::array<float, kMaxVoiceLanes>, kColumnSlotCapacity> slots;
  std::array<std::array<float, kMaxVoiceLanes>, kColumnValueCapacity> values;
};

// Lays the columns out for the table just filled, or leaves them inactive.
void fill_lane_columns(LaneColumns& columns, LaneTable& table, const FlatPass& pass,
                       std::span<const bool> in_columns, const float* first_values,
                       const float* first_slots, std::size_t slot_count, std::size_t value_count) {
  columns.active = false;
  const std::size_t count = table.count;
  if (count == 0 || slot_count > kColumnSlotCapacity || value_count > kColumnValueCapacity) {
    return;
  }
  for (std::size_t p = 0; p < count; ++p) {
    if (!in_columns[p]) return;
    for (std::size_t s = 0; s < pass.step_count; ++s) {
      if (table.args[s][p].modulated) return;
    }
  }
  columns.active = true;
  columns.slot_count = slot_count;
  columns.value_count = value_count;
  for (std::size_t i = 0; i < slot_count; ++i) {
    std::array<float, kMaxVoiceLanes>& row = columns.slots[i];
    for (std::size_t p = 0; p < count; ++p) row[p] = table.slots[p][i];
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(count), row.end(), 0.0f);
  }
  for (std::size_t i = 0; i < value_count; ++i) {
    std::array<float, kMaxVoiceLanes>& row = columns.values[i];
    for (std::size_t p = 0; p < count; ++p) row[p] = table.values[p][i];
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(count), row.end(), 0.0f);
  }
  std::fill(table.frequency.begin() + static_cast<std::ptrdiff_t>(count), table.frequency.end(),
            0.0f);
  std::fill(table.gate.begin() + static_cast<std::ptrdiff_t>(count), table.gate.end(), 0.0f);
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    const FlatStep& step = pass.steps[s];
    const auto first_input = static_cast<std::uint32_t>(step.args.inputs.data() - first_values);
    const auto first_output = static_cast<std::uint32_t>(step.args.outputs.data() - first_slots);
    columns.first_input[s] = first_input;
    columns.first_output[s] = first_output;
    columns.direct[s] = table.prepared[s].columns != nullptr &&
                        table.prepared[s].columns(table.prepared_lanes[s].bytes, count,
                                                  columns.values[first_input].data(),
                                                  columns.slots[first_output].data(),
                                                  kMaxVoiceLanes, !table.refreshes[s]);
  }
}

// Gives the lanes' slots the columns' values.
void finish_lane_columns(LaneColumns& columns, const LaneTable& table, std::span<GroupLane> lanes) {
  if (!columns.active) return;
  for (std::size_t p = 0; p < table.count; ++p) {
    float* slots = lanes[table.lane[p]].slots;
    for (std::size_t i = 0; i < columns.slot_count; ++i) slots[i] = columns.slots[i][p];
  }
  columns.active = false;
}

// `table_gather` over the columns: every position's value of each input is
// the sum `flat_gather` forms for it, in its order.
[[gnu::always_inline]] inline void column_gather(const FlatPass& pass, const FlatStep& step,
                                                 LaneColumns& columns, const LaneTable& table) {
  const FlatGather* gathers = pass.gathers.data() + step.first_gather;
  for (std::uint32_t g = 0; g < step.gather_count; ++g) {
    const FlatGather& gather = gathers[g];
    float* out = columns.values[gather.value].data();
    switch (gather.source) {
      case FlatSource::Cables: {
        const FlatTerm* term = pass.terms.data() + gather.first;
        alignas(32) std::array<float, kMaxVoiceLanes> sum;
        sum.fill(-0.0f);
        for (std::uint32_t t = 0; t < gather.count; ++t) {
          const float* in = columns.slots[term[t].slot].data();
          const float scale = term[t].scale;
          const float offset = term[t].offset;
          for (std::size_t p = 0; p < kMaxVoiceLanes; ++p) sum[p] += scale * in[p] + offset;
        }
        for (std::size_t p = 0; p < kMaxVoiceLanes; ++p) out[p] = lane_cable_sum(sum[p]);
        break;
      }
      case FlatSource::UnitCable: {
        const float* in = columns.slots[gather.first].data();
        for (std::size_t p = 0; p < kMaxVoiceLanes; ++p) out[p] = lane_cable_sum(in[p] + 0.0f);
        break;
      }
      case FlatSource::Frequency:
        std::copy_n(table.frequency.data(), kMaxVoiceLanes, out);
        break;
      case FlatSource::Gate:
        std::copy_n(table.gate.data(), kMaxVoiceLanes, out);
        break;
      case FlatSource::Earlier:
      default:
        std::copy_n(columns.values[gather.first].data(), kMaxVoiceLanes, out);
        break;
    }
  }
}

// A step that does not read the columns: its inputs go to the lanes' own
// rows before it, its outputs from the lanes' slots into the columns after.
void column_inputs_to_rows(const LaneColumns& columns, const LaneTable& table, const FlatStep& step,
                           std::size_t s) {
  const std::size_t first = columns.first_input[s];
  const std::size_t n = step.args.inputs.size();
  for (std::size_t p = 0; p < table.count; ++p) {
    float* row = table.values[p];
    for (std::size_t i = first; i < first + n; ++i) row[i] = columns.values[i][p];
  }
}
void column_outputs_from_slots(LaneColumns& columns, const LaneTable& table, const FlatStep& step,
                               std::size_t s) {
  const std::size_t first = columns.first_output[s];
  const std::size_t n = step.args.outputs.size();
  for (std::size_t p = 0; p < table.count; ++p) {
    const float* slots = table.slots[p];
    for (std::size_t i = first; i < first + n; ++i) columns.slots[i][p] = slots[i];
  }
}

// The voice-level state of a table's lanes side by side, by position in the
// table: the performance smoothers, the velocity amount and gain smoothers,
// and what the frame's end reads. A plain lane (one sub-sample per frame, no
// unit delay, no decimating return, the binary32 envelope law, neither
// fading nor reading a note's expression, no pitch smoothing) steps these
// arrays instead of its voice's records, with the same operations in the
// same order as `binary32_sub_step_begin`, `binary32_sub_step_close` and
// `finish_frame`; its voice gets the values back before the table is laid
// out again and at the block's end. The other lanes step their voices as
// alone, and their positions here compute values nobody reads.
struct LaneFrames {
  std::array<bool, kMaxVoiceLanes> plain;
  // Whether the lane's slots may live in the columns for the block: its
  // program has no unit delays (which read the voice's slots) and the lane
  // is not fading (which resets its voice inside the block).
  std::array<bool, kMaxVoiceLanes> columned;
  std::array<std::array<float, kMaxVoiceLanes>, kPerformanceSignalCount> signal_value;
  std::array<std::array<float, kMaxVoiceLanes>, kPerformanceSignalCount> signal_target;
  std::array<std::array<float, kMaxVoiceLanes>, kPerformanceSignalCount> signal_coefficient;
  std::array<float, kMaxVoiceLanes> amount_value;
  std::array<float, kMaxVoiceLanes> amount_target;
  std::array<float, kMaxVoiceLanes> amount_coefficient;
  std::array<float, kMaxVoiceLanes> gain_value;
  std::array<float, kMaxVoiceLanes> gain_target;
  std::array<float, kMaxVoiceLanes> gain_coefficient;
  // v * v - 1 of the clamped velocity, and the fade gain: fixed while the
  // lane renders the block.
  std::array<float, kMaxVoiceLanes> velocity_term;
  std::array<float, kMaxVoiceLanes> fade_gain;
  std::array<float, kMaxVoiceLanes> note;
  // The voice envelope (`adsr_envelope_step`): its stage and level, and its
  // coefficients and sustain level, fixed while the lanes render.
  std::array<std::int32_t, kMaxVoiceLanes> stage;
  std::array<float, kMaxVoiceLanes> envelope_level;
  std::array<float, kMaxVoiceLanes> attack;
  std::array<float, kMaxVoiceLanes> decay;
  std::array<float, kMaxVoiceLanes> release;
  std::array<float, kMaxVoiceLanes> sustain;
  // Each group lane's position in the table while it is plain, else -1.
  std::array<std::int32_t, kMaxVoiceLanes> position;
  // Whether a plain lane's voice advances its clock, and its note's last
  // bits and frequency (the voice's own memo of `tempered_frequency`).
  std::array<bool, kMaxVoiceLanes> clocked;
  bool any_clocked;
  std::array<std::uint32_t, kMaxVoiceLanes> note_bits;
  std::array<float, kMaxVoiceLanes> note_frequency;
  // When every lane of the table is plain: the frames rendered since it
  // was laid out, and whether each lane's voice envelope ended one of them
  // sounding; the voices take both when their values go back.
  bool all_plain;
  bool any_plain;
  std::size_t plain_frames;
  std::array<bool, kMaxVoiceLanes> sounded;
  // The sub-sample's output pair and the envelope's level.
  std::array<float, kMaxVoiceLanes> sub_left;
  std::array<float, kMaxVoiceLanes> sub_right;
  std::array<float, kMaxVoiceLanes> level;
  std::array<float, kMaxVoiceLanes> out_left;
  std::array<float, kMaxVoiceLanes> out_right;
};

bool lane_is_plain(const ModularVoice& voice) noexcept {
  return voice.output_return.legacy.factor == 1 && !voice.output_return.decimating &&
         std::holds_alternative<AdsrEnvelope>(voice.envelope.form) && !voice.fading &&
         !voice.performance.note_sources_active && !voice.pitch_smoothing &&
         voice.program->unit_delays().empty();
}

// Takes each table lane's state into the arrays; each lane's frame gets the
// fields that stay fixed while it renders the block.
void load_lane_frames(LaneFrames& frames, const LaneTable& table, std::span<GroupLane> lanes) {
  frames.position.fill(-1);
  frames.all_plain = table.count > 0;
  frames.any_plain = false;
  frames.any_clocked = false;
  frames.plain_frames = 0;
  frames.sounded.fill(false);
  for (std::size_t p = 0; p < table.count; ++p) {
    GroupLane& lane = lanes[table.lane[p]];
    ModularVoice& voice = *lane.voice;
    const bool plain = lane_is_plain(voice);
    frames.plain[p] = plain;
    frames.columned[p] = !voice.fading && voice.program->unit_delays().empty() &&
                         !voice.performance.note_sources_active && !voice.pitch_smoothing;
    for (std::size_t k = 0; k < kPerformanceSignalCount; ++k) {
      const SignalSmoother32& smoother = voice.performance.channel_smoothers[k];
      frames.signal_value[k][p] = smoother.value;
      frames.signal_target[k][p] = smoother.target;
      frames.signal_coefficient[k][p] = smoother.coefficient;
    }
    frames.amount_value[p] = voice.velocity_amount.value;
    frames.amount_target[p] = voice.velocity_amount.target;
    frames.amount_coefficient[p] = voice.velocity_amount.coefficient;
    frames.gain_value[p] = voice.gain.value;
    frames.gain_target[p] = voice.gain.target;
    frames.gain_coefficient[p] = voice.gain.coefficient;
    const float v = std::isfinite(voice.velocity) ? std::clamp(voice.velocity, 0.0f, 1.0f) : 0.0f;
    frames.velocity_term[p] = v * v - 1.0f;
    frames.fade_gain[p] = voice.fade_gain;
    frames.note[p] = voice.note;
    frames.stage[p] = static_cast<std::int32_t>(EnvelopeStage::Idle);
    frames.envelope_level[p] = 0.0f;
    if (const AdsrEnvelope* envelope = std::get_if<AdsrEnvelope>(&voice.envelope.form)) {
      frames.stage[p] = static_cast<std::int32_t>(envelope->stage);
      frames.envelope_level[p] = envelope->level;
      frames.attack[p] = envelope->attack;
      frames.decay[p] = envelope->decay;
      frames.release[p] = envelope->release;
      frames.sustain[p] = envelope->settings.sustain;
    }
    frames.sub_left[p] = 0.0f;
    frames.sub_right[p] = 0.0f;
    frames.level[p] = 0.0f;
    frames.clocked[p] = voice.uses_clock;
    frames.any_clocked = frames.any_clocked || voice.uses_clock;
    frames.all_plain = frames.all_plain && plain;
    frames.any_plain = frames.any_plain || plain;
    frames.note_bits[p] = voice.cached_note_bits;
    frames.note_frequency[p] = voice.cached_note_frequency;
    // The frame's fields fixed for the block, before the columns' steps
    // take them (a lane that is not plain makes its frame again each
    // sub-sample, with the same values).
    lane.frame.clock = &voice.clock;
    lane.frame.note = voice.note;
    lane.frame.gate = voice.gate ? 1.0f : 0.0f;
    lane.frame.velocity = voice.velocity;
    if (plain) frames.position[table.lane[p]] = static_cast<std::int32_t>(p);
  }
}

// Gives each plain lane's voice its stepped values back.
void store_lane_frames(LaneFrames& frames, const LaneTable& table, std::span<GroupLane> lanes) {
  for (std::size_t p = 0; p < table.count; ++p) {
    if (!frames.plain[p]) continue;
    ModularVoice& voice = *lanes[table.lane[p]].voice;
    if (frames.all_plain) {
      lanes[table.lane[p]].produced += frames.plain_frames;
      if (frames.sounded[p]) voice.sounding = true;
    }
    for (std::size_t k = 0; k < kPerformanceSignalCount; ++k) {
      voice.performance.channel_smoothers[k].value = frames.signal_value[k][p];
    }
    voice.velocity_amount.value = frames.amount_value[p];
    voice.gain.value = frames.gain_value[p];
    AdsrEnvelope& envelope = *std::get_if<AdsrEnvelope>(&voice.envelope.form);
    envelope.level = frames.envelope_level[p];
    envelope.stage = static_cast<EnvelopeStage>(frames.stage[p]);
  }
  frames.plain_frames = 0;
  frames.sounded.fill(false);
}

// `adsr_envelope_step` for every position at once: each lane's level moves
// towards its stage's target by its stage's coefficient, then the stage
// turns as the single step turns it; the level it returns, clamped to
// 0..=1, goes to `frames.level`.
[[gnu::always_inline]] inline void lane_envelopes_step(LaneFrames& frames) noexcept {
  using V = lanes::LanesX4;
  using I = std::int32_t __attribute__((vector_size(16)));
  constexpr std::int32_t kAttack = static_cast<std::int32_t>(EnvelopeStage::Attack);
  constexpr std::int32_t kDecay = static_cast<std::int32_t>(EnvelopeStage::Decay);
  constexpr std::int32_t kSustain = static_cast<std::int32_t>(EnvelopeStage::Sustain);
  constexpr std::int32_t kRelease = static_cast<std::int32_t>(EnvelopeStage::Release);
  constexpr std::int32_t kIdle = static_cast<std::int32_t>(EnvelopeStage::Idle);
  static_assert(kMaxVoiceLanes % lanes::kWidth<V> == 0);
  const V zero = lanes::splat<V>(0.0f);
  const V one = lanes::splat<V>(1.0f);
  for (std::size_t p = 0; p < kMaxVoiceLanes; p += lanes::kWidth<V>) {
    I stage;
    std::memcpy(&stage, frames.stage.data() + p, sizeof stage);
    const V level = lanes::load<V>(frames.envelope_level.data() + p);
    const V sustain = lanes::load<V>(frames.sustain.data() + p);
    const I in_attack = stage == kAttack;
    const I in_decay = stage == kDecay;
    const I in_release = stage == kRelease;
    const V target = lanes::select<V>(
        in_attack, lanes::splat<V>(1.3f),
        lanes::select<V>(in_decay, sustain - lanes::splat<V>(0.001f),
                         lanes::select<V>(stage == kSustain, sustain, lanes::splat<V>(-0.0001f))));
    const V coefficient =
        lanes::select<V>(in_attack, lanes::load<V>(frames.attack.data() + p),
                         lanes::select<V>(in_release, lanes::load<V>(frames.release.data() + p),
                                          lanes::load<V>(frames.decay.data() + p)));
    const V moved = level + (target - level) * coefficient;
    const I attack_done = in_attack & (moved >= one);
    const I release_done = in_release & (moved <= lanes::splat<V>(0.0001f));
    const V next = lanes::select<V>(
        stage == kIdle, level,
        lanes::select<V>(attack_done, one, lanes::select<V>(release_done, zero, moved)));
    lanes::store(frames.envelope_level.data() + p, next);
    const I turned = attack_done
                         ? I{} + kDecay
                         : ((in_decay & (sustain >= moved)) ? I{} + kSustain
                                                            : (release_done ? I{} + kIdle : stage));
    std::memcpy(frames.stage.data() + p, &turned, sizeof turned);
    lanes::store(frames.level.data() + p,
                 lanes::select<V>(next < zero, zero, lanes::select<V>(one < next, one, next)));
  }
}

// The start of a sub-sample for every lane: the performance smoothers side
// by side (`read_performance_signals`), then each plain lane's frame and
// pitch, the others through `binary32_sub_step_begin`.
[[gnu::always_inline]] inline void lane_frames_begin(LaneFrames& frames, LaneTable& table,
                                                     std::span<GroupLane> lanes) {
  const std::size_t count = table.count;
  for (std::size_t k = 0; k < kPerformanceSignalCount; ++k) {
    float* value = frames.signal_value[k].data();
    const float* target = frames.signal_target[k].data();
    const float* coefficient = frames.signal_coefficient[k].data();
    for (std::size_t p = 0; p < kMaxVoiceLanes; ++p) {
      value[p] = (target[p] - value[p]) * coefficient[p] + value[p];
    }
  }
  for (std::size_t p = 0; p < count; ++p) {
    GroupLane& lane = lanes[table.lane[p]];
    if (frames.plain[p]) {
      VoiceFrameInputs& frame = lane.frame;
      frame.signal_0 = frames.signal_value[0][p];
      frame.signal_1 = frames.signal_value[1][p];
      frame.signal_2 = frames.signal_value[2][p];
      frame.signal_3 = frames.signal_value[3][p];
      const float t = frame.signal_0 + frames.note[p];
      if (base::bits_of(t) != frames.note_bits[p]) {
        frames.note_frequency[p] = tempered_frequency(*lane.voice, t);
        frames.note_bits[p] = base::bits_of(t);
      }
      frame.frequency = frames.note_frequency[p];
    } else {
      lane.frame = binary32_sub_step_begin<false, false>(*lane.voice);
    }
    table.frequency[p] = lane.frame.frequency;
    table.gate[p] = lane.frame.gate;
  }
}

// The frame's end for every lane, added into `left` and `right` in lane
// order: the plain lanes' smoothers, amplitude and return side by side
// (`finish_frame` with one sub-sample), the others through `finish_frame`.
[[gnu::always_inline]] inline void lane_frames_finish(
    LaneFrames& frames, const LaneTable& table, std::span<GroupLane> lanes,
    const std::array<std::array<float, 4>, kMaxVoiceLanes>& lefts,
    const std::array<std::array<float, 4>, kMaxVoiceLanes>& rights, float& left_sum,
    float& right_sum) {
  const std::size_t count = table.count;
  // The sums stay in registers across the lanes (the buffers could alias
  // the arrays): the same additions in the same order.
  float left = left_sum;
  float right = right_sum;
  std::array<float, kMaxVoiceLanes> velocity_scale;
  for (std::size_t p = 0; p < kMaxVoiceLanes; ++p) {
    frames.amount_value[p] =
        frames.amount_value[p] +
        (frames.amount_target[p] - frames.amount_value[p]) * frames.amount_coefficient[p];
    velocity_scale[p] = frames.amount_value[p] * frames.velocity_term[p] + 1.0f;
  }
  lane_envelopes_step(frames);
  for (std::size_t p = 0; p < kMaxVoiceLanes; ++p) {
    frames.gain_value[p] = frames.gain_value[p] + (frames.gain_target[p] - frames.gain_value[p]) *
                                                      frames.gain_coefficient[p];
    const float amplitude = frames.gain_value[p] * frames.level[p] * velocity_scale[p];
    frames.out_left[p] = frames.sub_left[p] * amplitude * frames.fade_gain[p];
    frames.out_right[p] = amplitude * frames.fade_gain[p] * frames.sub_right[p];
  }
  if (frames.all_plain) {
    for (std::size_t p = 0; p < count; ++p) {
      left += frames.out_left[p];
      right += frames.out_right[p];
    }
    constexpr std::int32_t kIdle = static_cast<std::int32_t>(EnvelopeStage::Idle);
    for (std::size_t p = 0; p < count; ++p) {
      frames.sounded[p] = frames.sounded[p] || frames.stage[p] != kIdle;
    }
    ++frames.plain_frames;
    left_sum = left;
    right_sum = right;
    return;
  }
  for (std::size_t p = 0; p < count; ++p) {
    const std::size_t j = table.lane[p];
    GroupLane& lane = lanes[j];
    if (frames.plain[p]) {
      left += frames.out_left[p];
      right += frames.out_right[p];
      if (frames.stage[p] != static_cast<std::int32_t>(EnvelopeStage::Idle)) {
        lane.voice->sounding = true;
      }
    } else {
      const std::array<float, 2> out = finish_frame(*lane.voice, lefts[j], rights[j]);
      left += out[0];
      right += out[1];
    }
    ++lane.produced;
  }
  left_sum = left;
  right_sum = right;
}

// The pending frames of every lane of a group, summed in lane order: a
// frame's outputs then reach the buffers in the order the voices alone add
// them.
void sum_lanes_pending(std::span<GroupLane> lanes, std::span<PendingReturnFrames> pending,
                       std::span<float> left, std::span<float> right) {
  static_assert(kMaxVoiceLanes <= kMaxReturnsTogether);
  std::array<GraphReturn*, kMaxVoiceLanes> returns{};
  for (std::size_t j = 0; j < lanes.size(); ++j) returns[j] = &lanes[j].voice->output_return;
  graph_return_sum_pending_together(std::span<GraphReturn* const>(returns.data(), lanes.size()),
                                    pending.first(lanes.size()), left, right, true);
}

// The frame's end for a table without a plain lane: `finish_frame_pending`
// for each lane in lane order, its sums made for the whole group. Whenever
// one lane must sum its pending frames every lane sums its own, in lane
// order, so every frame's additions keep the voices' order.
[[gnu::always_inline]] inline void lane_frames_finish_pending(
    const LaneTable& table, std::span<GroupLane> lanes,
    const std::array<std::array<float, 4>, kMaxVoiceLanes>& lefts,
    const std::array<std::array<float, 4>, kMaxVoiceLanes>& rights, std::size_t frame,
    std::span<PendingReturnFrames> pending, std::span<float> left, std::span<float> right) {
  bool full = false;
  for (std::size_t p = 0; p < table.count; ++p) {
    const std::size_t j = table.lane[p];
    GroupLane& lane = lanes[j];
    ModularVoice& voice = *lane.voice;
    const float amplitude = step_frame_amplitude(voice);
    if (graph_return_store(voice.output_return, lefts[j], rights[j], amplitude, voice.fade_gain,
                           frame, pending[j])) {
      full = full || pending[j].count == PendingReturnFrames::kCapacity;
    } else {
      sum_lanes_pending(lanes, pending, left, right);
      const std::array<float, 2> out =
          graph_return_output(voice.output_return, lefts[j], rights[j], amplitude, voice.fade_gain);
      left[frame] += out[0];
      right[frame] += out[1];
    }
    if (voice.fading) {
      voice.fade_gain *= voice.fade_factor;
      if (voice.fade_gain <= 0.001f) {
        sum_lanes_pending(lanes, pending, left, right);
        full = false;
        reset_voice(voice);
      }
    }
    if (voice_sounds(voice)) voice.sounding = true;
    ++lane.produced;
  }
  if (full) sum_lanes_pending(lanes, pending, left, right);
}

// `mix_group_frames` for a pass of at most kLaneTableSteps steps: the same
// operations for each lane in its own order (lanes share nothing, so the
// order across lanes is free), with each step's inputs gathered for every
// lane at once and each lane's kernel arguments resolved once per block.
void mix_group_frames_tabled(std::span<GroupLane> lanes, FlatPass& pass, std::size_t value_count,
                             std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  ModularVoice& first = *lanes[0].voice;
  const NodeRuntimeRecord* first_records = first.nodes.span().data();
  const float* first_slots = first.slots.span().data();
  const float* first_values = pass.values.data();
  std::array<AdmittedGroupKernelF32, kLaneTableSteps> group_kernels;
  for (std::size_t s = 0; s < pass.step_count; ++s) {
    group_kernels[s] = admitted_group_kernel_f32(pass.steps[s].record->state);
  }
  const std::uint32_t w = first.output_return.legacy.factor;
  LaneTable table;
  table.count = 0;
  LaneFrames frames{};
  frames.position.fill(-1);
  LaneColumns columns;
  columns.active = false;
  const std::size_t slot_count = first.slots.size();
  bool stale = true;
  const std::size_t output_slot =
      first.program->nodes()[first.program->totals.output_index].first_output_signal;
  std::array<std::array<float, 4>, kMaxVoiceLanes> lefts{};
  std::array<std::array<float, 4>, kMaxVoiceLanes> rights{};
  // Each lane's frames that its return holds pending, while no lane of the
  // table is plain.
  std::array<PendingReturnFrames, kMaxVoiceLanes> pending_frames;
  const std::span<PendingReturnFrames> pending(pending_frames.data(), lanes.size());
  for (std::size_t frame = 0; frame < n; ++frame) {
    bool any = false;
    for (std::size_t j = 0; j < lanes.size(); ++j) {
      GroupLane& lane = lanes[j];
      // A lane that falls silent renders nothing more in this block; a plain
      // lane's voice envelope is the one in the arrays.
      const std::int32_t at = frames.position[j];
      const bool active =
          lane.active && (at >= 0 ? frames.stage[static_cast<std::size_t>(at)] !=
                                        static_cast<std::int32_t>(EnvelopeStage::Idle)
                                  : voice_sounds(*lane.voice));
      stale = stale || active != lane.active;
      lane.active = active;
      any = any || active;
    }
    if (!any) break;
    if (stale) {
      store_lane_frames(frames, table, lanes);
      finish_lane_columns(columns, table, lanes);
      finish_lane_table(table, pass);
      fill_lane_table(table, lanes, pass, first_records, first_values, first_slots);
      load_lane_frames(frames, table, lanes);
      fill_lane_columns(columns, table, pass,
                        std::span<const bool>(frames.columned.data(), table.count), first_values,
                        first_slots, slot_count, value_count);
      stale = false;
    }
    const bool in_columns = columns.active;
    const std::size_t count = table.count;
    for (std::uint32_t sub = 0; sub < w; ++sub) {
      lane_frames_begin(frames, table, lanes);
      for (std::size_t s = 0; s < pass.step_count; ++s) {
        const FlatStep& step = pass.steps[s];
        const bool direct = in_columns && columns.direct[s];
        if (in_columns) {
          column_gather(pass, step, columns, table);
          if (!direct) column_inputs_to_rows(columns, table, step, s);
        } else {
          table_gather(pass, step, table);
        }
        KernelArgs* row = table.args[s].data();
        ProcessorState* const* states = table.states[s].data();
        if (table.refreshes[s]) {
          NodeRuntimeRecord* const* records = table.records[s].data();
          for (std::size_t p = 0; p < count; ++p) {
            row[p].controls_refreshed =
                flat_refresh(*records[p], row[p].modulated, table.all_slots[p]);
          }
        }
        if (table.prepared[s].step != nullptr) {
          table.prepared[s].step(table.prepared_lanes[s].bytes, count);
        } else if (group_kernels[s] != nullptr) {
          group_kernels[s](std::span<ProcessorState* const>(states, count),
                           std::span<const KernelArgs>(row, count));
        } else {
          const AdmittedKernelF32 kernel = step.kernel;
          for (std::size_t p = 0; p < count; ++p) kernel(*states[p], row[p]);
        }
        if (in_columns && !direct) column_outputs_from_slots(columns, table, step, s);
      }
      if (in_columns) {
        const float* lefts_out = columns.slots[output_slot].data();
        const float* rights_out = columns.slots[output_slot + 1].data();
        if (!frames.all_plain) {
          // `binary32_sub_step_end` without unit delays, the output pair
          // read from the columns.
          for (std::size_t p = 0; p < count; ++p) {
            if (frames.plain[p]) continue;
            const std::size_t j = table.lane[p];
            advance_voice_clock(*lanes[j].voice);
            lefts[j][sub] = lefts_out[p];
            rights[j][sub] = rights_out[p];
          }
        }
        if (frames.any_clocked) {
          for (std::size_t p = 0; p < count; ++p) {
            if (frames.plain[p] && frames.clocked[p]) {
              advance_voice_clock(*lanes[table.lane[p]].voice);
            }
          }
        }
        for (std::size_t p = 0; p < kMaxVoiceLanes; ++p) {
          frames.sub_left[p] = lefts_out[p];
          frames.sub_right[p] = rights_out[p];
        }
        continue;
      }
      for (std::size_t p = 0; p < count; ++p) {
        const std::size_t j = table.lane[p];
        ModularVoice& voice = *lanes[j].voice;
        if (frames.plain[p]) {
          if (frames.clocked[p]) advance_voice_clock(voice);
          frames.sub_left[p] = table.slots[p][output_slot];
          frames.sub_right[p] = table.slots[p][output_slot + 1];
        } else {
          const SubSample out = binary32_sub_step_end<false>(voice, lanes[j].frame);
          lefts[j][sub] = out.left;
          rights[j][sub] = out.right;
        }
      }
    }
    if (frames.any_plain) {
      sum_lanes_pending(lanes, pending, left, right);
      lane_frames_finish(frames, table, lanes, lefts, rights, left[frame], right[frame]);
    } else {
      lane_frames_finish_pending(table, lanes, lefts, rights, frame, pending, left, right);
    }
  }
  sum_lanes_pending(lanes, pending, left, right);
  store_lane_frames(frames, table, lanes);
  finish_lane_columns(columns, table, lanes);
  finish_lane_table(table, pass);
  for (GroupLane& lane : lanes) {
    if (lane.produced > 0 && voice_sounds(*lane.voice)) lane.voice->sounding = true;
  }
}

// The pending frames of every lane of a group, summed in lane order: a
// frame's outputs then reach the buffers in the order the voices alone add
// them.
void sum_group_pending(WideLanes& lanes, std::span<PendingReturnFrames> pending,
                       std::span<float> left, std::span<float> right) {
  static_assert(kMaxWideLanes <= kMaxReturnsTogether);
  std::array<GraphReturn*, kMaxWideLanes> returns{};
  for (std::size_t j = 0; j < lanes.count; ++j) returns[j] = &lanes.voices[j]->output_return;
  graph_return_sum_pending_together(std::span<GraphReturn* const>(returns.data(), lanes.count),
                                    pending.first(lanes.count), left, right, true);
}

// The frames of a group of wide voices, added into both buffers in lane
// order frame by frame: each lane renders exactly what
// `render_wide_block<false, true>` renders for its voice alone. Each lane
// leaves the frames its return can hold pending, as the voice alone does;
// whenever one lane must sum its pending frames every lane sums its own, in
// lane order, so every frame's additions keep the voices' order.
[[gnu::noinline]] void mix_wide_group_frames(WideLanes& lanes, const WidePass& pass,
                                             std::span<float> left, std::span<float> right) {
  const std::size_t n = std::min(left.size(), right.size());
  const std::uint32_t w = lanes.voices[0]->output_return.legacy.factor;
  std::array<WideEpochResult::Rendered, kMaxWideLanes> subs{};
  std::array<std::array<float, 4>, kMaxWideLanes> lefts{};
  std::array<std::array<float, 4>, kMaxWideLanes> rights{};
  std::array<std::size_t, kMaxWideLanes> produced{};
  std::array<PendingReturnFrames, kMaxWideLanes> pending_frames;
  const std::span<PendingReturnFrames> pending(pending_frames.data(), lanes.count);
  for (std::size_t frame = 0; frame < n; ++frame) {
    bool any = false;
    for (std::size_t j = 0; j < lanes.count; ++j) {
      const bool active = lanes.active[j] && voice_sounds(*lanes.voices[j]);
      if (!active) wide_lanes_store_slots(lanes, j);
      lanes.active[j] = active;
      any = any || active;
    }
    if (!any) break;
    for (std::uint32_t sub = 0; sub < w; ++sub) {
      wide_epoch_lanes(lanes, pass, subs);
      for (std::size_t j = 0; j < lanes.count; ++j) {
        if (!lanes.active[j]) continue;
        lefts[j][sub] = subs[j].left;
        rights[j][sub] = subs[j].right;
      }
    }
    bool full = false;
    for (std::size_t j = 0; j < lanes.count; ++j) {
      if (!lanes.active[j]) continue;
      ModularVoice& voice = *lanes.voices[j];
      // `finish_frame_pending`'s steps, its sums made for the whole group.
      const float amplitude = step_frame_amplitude(voice);
      if (graph_return_store(voice.output_return, lefts[j], rights[j], amplitude, voice.fade_gain,
                             frame, pending[j])) {
        full = full || pending[j].count == PendingReturnFrames::kCapacity;
      } else {
        sum_group_pending(lanes, pending, left, right);
        const std::array<float, 2> out = graph_return_output(voice.output_return, lefts[j],
                                                             rights[j], amplitude, voice.fade_gain);
        left[frame] += out[0];
        right[frame] += out[1];
      }
      if (voice.fading) {
        voice.fade_gain *= voice.fade_factor;
        if (voice.fade_gain <= 0.001f) {
          sum_group_pending(lanes, pending, left, right);
          full = false;
          wide_lanes_release(lanes, j);
          reset_voice(voice);
        }
      }
      if (voice_sounds(voice)) voice.sounding = true;
      ++produced[j];
    }
    if (full) sum_group_pending(lanes, pending, left, right);
  }
  sum_group_pending(lanes, pending, left, right);
  for (std::size_t j = 0; j < lanes.count; ++j) {
    if (produced[j] > 0 && voice_sounds(*lanes.voices[j])) lanes.voices[j]->sounding = true;
  }
}

// Wide voices in groups of the level's binary64 lanes; a voice that cannot
// join the group renders alone.
[[gnu::noinline]] void mix_wide_voice_lanes(std::span<ModularVoice* const> voices,
                                            std::span<float> left, std::span<float> right) {
  const std::size_t width = wide_group_width(cpu::active_vector_level());
  WidePass pass;
  WideLanes lanes;
  for (std::size_t at = 0; at < voices.size(); at += width) {
    const std::span<ModularVoice* const> group =
        voices.subspan(at, std::min(width, voices.size() - at));
    if (group.size() > 1 && resolve_wide_lanes(group, pass, lanes)) {
      // The group holds state of its voices until it is finished: also when
      // the block is left early.
      struct Finish {
        WideLanes& lanes;
        ~Finish() { wide_lanes_finish(lanes); }
      } finish{lanes};
      mix_wide_group_frames(lanes, pass, left, right);
    } else {
      for (ModularVoice* voice : group) mix_voice_block(*voice, left, right);
    }
  }
}

void advance_note_serial(ModularVoice& voice) noexcept {
  if (!voice.note_serial) return;
  if (*voice.note_serial == std::numeric_limits<std::uint64_t>::max()) {
    voice.note_serial.reset();
  } else {
    *voice.note_serial += 1;
  }
}

// Steps 4 and 5 of a note start: pitch from the key table and the velocity.
void take_pitch(ModularVoice& voice, std::uint8_t key, float detune_cents) {
  const float d = std::isfinite(detune_cents) ? std::clamp(detune_cents, -9600.0f, 9600.0f) : 0.0f;
  const std::uint8_t k = std::min<std::uint8_t>(key, 127);
  voice.note = d / 100.0f + static_cast<float>(k);
  voice.key_offset = static_cast<double>(d / 100.0f);
  const double frequency = voice.program->key_frequency(k);
  base::ensure(frequency > 0.0, kMappedKeysText);
  voice.key_frequency = frequency;
}

// A wide voice's pitch (and its glide) follows the note in its carrier.
void deliver_note_pitch(ModularVoice& voice, std::uint8_t key, bool legato) noexcept {
  if (!voice.wide) return;
  precise_pitch_for_note(voice.wide->pitch, key, voice.key_frequency, voice.key_offset, legato);
}

void take_velocity(ModularVoice& voice, float velocity) noexcept {
  voice.velocity = std::isfinite(velocity) ? std::clamp(velocity, 0.0f, 1.0f) : 0.0f;
}

// The glide follows the new note; a first note, a glide that is off or a
// note that does not overlap when only overlaps glide, jumps.
void glide_take_note(ModularVoice& voice, bool legato) noexcept {
  if (!voice.glide) return;
  GlideTopology& glide = *voice.glide;
  const double target = voice.key_offset + 12.0 * math::log2(voice.key_frequency / 440.0);
  glide.target_offset = target;
  glide.overlapping = legato;
  const bool off = std::holds_alternative<Glide::Off>(glide.config.glide.law);
  const bool jumps = !glide.has_note || off ||
                     (glide.config.glide_application == GlideApplication::OverlapOnly && !legato);
  if (jumps) {
    rise_fall_follower_set(glide.follower, target);
    glide.current_offset = target;
  }
  glide.settled = jumps;
  glide.has_note = true;
}

NodeEventContext event_context(const ModularVoice& voice, std::size_t index) {
  NodeEventContext context;
  context.node = &voice.program->nodes()[index];
  context.rate = voice.internal_rate;
  return context;
}

void start_note(ModularVoice& voice, std::uint8_t key, float detune_cents, float velocity,
                const std::optional<ExpressionValues>& expression, bool legato) {
  voice.sounding = false;
  advance_note_serial(voice);
  if (voice_sounds(voice)) {
    // A voice still sounding keeps its smoothed controls where they are.
    performance_signals_note_start(voice.performance, true, expression);
  } else {
    performance_signals_note_start(voice.performance, false, expression);
    snap_pitch_offset(voice);
    for (NodeRuntimeRecord& record : voice.nodes) {
      if (record.modulation) record.modulation->applied = false;
      control_recurrence_snap_to_targets(record.controls);
    }
    snap_gain_smoothers(voice);
  }
  take_pitch(voice, key, detune_cents);
  deliver_note_pitch(voice, key, legato);
  take_velocity(voice, velocity);
  voice.gate = true;
  voice.fading = false;
  voice.fade_gain = 1.0f;
  envelope_enter_attack(voice.envelope);
  const std::uint8_t k = std::min<std::uint8_t>(key, 127);
  const std::size_t count = std::min(voice.nodes.size(), voice.program->node_count());
  for (std::size_t i = 0; i < count; ++i) {
    NodeEventContext context = event_context(voice, i);
    context.key = k;
    context.key_frequency = voice.key_frequency;
    context.velocity = voice.velocity;
    start_note_node_record(voice.nodes[i], context);
  }
}

}  // namespace

void advance_voice_clock(ModularVoice& voice) noexcept {
  if (!voice.uses_clock || !voice.clock.running) return;
  if (voice.clock.frames == ~static_cast<unsigned __int128>(0)) {
    voice.clock.beat_base += voice.clock.tempo_bpm * 0x1p128 / (voice.clock.rate * 60.0);
    voice.clock.frames = 1;
  } else {
    voice.clock.frames += 1;
  }
}

// --- Building ----------------------------------------------------------------

ModularVoice build_modular_voice(const SharedProgram& shared_program, float output_rate,
                                 const PreparedNodeResources& resources,
                                 std::span<const ModulationPlan> modulation_plans,
                                 const VoiceStoragePlan& plan, std::uint64_t voice_index) {
  const Program& program = *shared_program;
  const float c = output_rate;
  ModularVoice voice;
  voice.envelope = build_envelope_law(c, program.voice.envelope, program.accurate_envelope());

  base::ensure(plan.nodes.node_count == program.node_count(), kVoiceNodeCountText);
  base::ensure(modulation_plans.size() == program.node_count(), kVoiceNodeCountText);
  voice.nodes = storage::fill_exact<NodeRuntimeRecord>(
      program.node_count(), storage::no_source(), [&](std::size_t i) {
        const ExecutableNode& node = program.nodes()[i];
        std::array<bool, 256> connected{};
        if (node.inputs.size() > connected.size()) {
          base::index_out_of_bounds(node.inputs.size(), 256);
        }
        for (std::size_t p = 0; p < node.inputs.size(); ++p) {
          connected[p] = !node.inputs[p].sources.empty();
        }
        NodeRecordInputs inputs;
        inputs.program = &program;
        inputs.node_index = i;
        inputs.rate = plan.internal_rate;
        inputs.seed = node_seed(node.stochastic_identity, voice_index);
        inputs.authored = std::visit(
            [](const auto& values) -> AuthoredControls {
              using Value = std::remove_cvref_t<decltype(values[0])>;
              return std::span<const Value>(values.data(), values.size());
            },
            node.parameter_values);
        inputs.connected = std::span<const bool>(connected.data(), node.inputs.size());
        inputs.modulation_plan = &modulation_plans[i];
        inputs.resources = &resources;
        return build_persistent_node_state(inputs, node_storage_row(plan.nodes, i));
      });
  const auto zeros = [](std::size_t) { return 0.0f; };
  voice.slots = storage::fill_exact<float>(plan.slot_count, storage::no_source(), zeros);
  voice.inputs = storage::fill_exact<float>(plan.input_count, storage::no_source(), zeros);
  base::ensure(plan.wide.has_value() == program.wide_signals(), kWideCarrierDomainText);
  if (plan.wide) voice.wide = build_wide_carrier(program, plan.internal_rate, *plan.wide);

  if (plan.history) {
    const CompiledTimingTable* timing = program.timing();
    base::ensure(timing != nullptr, kCompiledTransportMetadataText);
    base::ensure(plan.history->length == timing->total_storage &&
                     plan.history->period == timing->ring_period,
                 kVoiceHistoryText);
    voice.history = build_signal_history(*timing, plan.history->length, plan.history->period);
  }
  // The resources carry the stored host return exactly when the storage
  // plan holds the amplitude delay.
  base::ensure(plan.amplitude_delay.has_value() == static_cast<bool>(resources.generator_return),
               "resources and output layout share one program");
  voice.output_return =
      plan.amplitude_delay
          ? build_decimating_graph_return(program.oversampling_index(), resources.generator_return,
                                          *plan.amplitude_delay)
          : build_graph_return(program.oversampling_index());

  voice.pitch_offset_base =
      static_cast<double>(program.transpose_semitones()) +
      static_cast<double>(program.fine_cents()) / 100.0 +
      12.0 * math::log2(program.reference_override_hz().value_or(program.reference_hz()) /
                        program.reference_hz());

  voice.output_rate = c;
  voice.internal_rate = c * static_cast<float>(oversampling_factor(program));
  voice.performance = new_performance_signal_state(voice.internal_rate);
  if (voice.wide) {
    voice.performance.wide_delivery = true;
  } else if (plan.glide) {
    PitchDelivery delivery = new_pitch_delivery(voice.internal_rate, program.play_mode);
    base::ensure(delivery.glide.has_value(), kMonoTopologyGlideText);
    voice.glide = std::make_unique<GlideTopology>(*delivery.glide);
  }
  for (std::size_t i = 0; i < program.node_count(); ++i) {
    if (node_storage_row(plan.nodes, i).processor.kind == ProcessorKind::MusicalClock) {
      voice.uses_clock = true;
    }
  }
  voice.program = shared_program.clone();
  voice.resources = &resources;
  voice.resources_reference = resources.header.clone();

  voice.pitch_offset = one_pole_smoother_new(voice.pitch_offset_base, 5.0, voice.internal_rate);
  voice.pitch_smoothing = voice.pitch_offset_base != 0.0 || !program.equal_temperament_at_440();

  const float k = 0.01f * std::max(c, 1.0f);
  const float coefficient = k <= 0x1p-23f ? 1.0f : 1.0f - math::exp(-1.0f / k);
  voice.voice_config = program.voice;
  voice.gain = FloatSmoother{program.voice.gain, program.voice.gain, coefficient};
  voice.velocity_amount =
      FloatSmoother{program.voice.velocity_amount, program.voice.velocity_amount, coefficient};
  voice.fade_factor = math::exp(-6.9077554f / (0.003f * c));
  voice.fade_gain = 1.0f;
  voice.clock = make_voice_clock(c, program.oversampling_index());
  voice.graph_admitted = main_pass_admitted(voice);
  // The vector level (which sets the width of the voice groups) is
  // detected once per process: here, so that no render meets its first
  // detection.
  (void)cpu::active_vector_level();
  return voice;
}

// --- Pool view -----------------------------------------------------------------

bool ModularVoice::is_sounding() const noexcept { return voice_sounds(*this); }
bool ModularVoice::is_gated() const noexcept { return voice_sounds(*this) && gate && !fading; }
void ModularVoice::start_key(std::uint8_t key, float detune_cents, float note_velocity) {
  key_event_on_voice(*this, key, detune_cents, note_velocity);
}
void ModularVoice::start_identified(const NoteStart& start) {
  start_voice_note(*this, start.pitch, start.detune_cents, start.velocity,
                   to_expression_values(start.expression));
}
void ModularVoice::set_expression_targets(const ExpressionValues& values) noexcept {
  voice_expression_set_targets(performance, values);
}
void ModularVoice::apply_channel_expression(const ExpressionValues& values, bool snap) noexcept {
  voice_expression_apply_reset(performance, values, snap);
}
void ModularVoice::release() noexcept { release_voice(*this); }
void ModularVoice::stop() noexcept { fade_voice(*this); }
void ModularVoice::render(std::span<float> left, std::span<float> right, std::size_t frames) {
  mix_voice_block(*this, left.first(std::min(frames, left.size())),
                  right.first(std::min(frames, right.size())));
}
bool ModularVoice::copy_checkpoint_node_states(const ModularVoice& from) {
  return synth::copy_checkpoint_node_states(*this, from);
}

// --- Controls and probes ---------------------------------------------------------

void set_voice_config(ModularVoice& voice, const VoiceConfig& config) {
  voice.voice_config = config;
  set_envelope_settings(voice.envelope, config.envelope);
  if (std::isfinite(config.gain)) voice.gain.target = config.gain;
  if (std::isfinite(config.velocity_amount)) voice.velocity_amount.target = config.velocity_amount;
}

void set_node_control(ModularVoice& voice, std::size_t node, std::size_t control,
                      ParameterValue value) {
  check_index(node, voice.nodes.size());
  NodeRuntimeRecord& record = voice.nodes[node];
  control_recurrence_set_target(record.controls, control, value);
  if (record.state.kind() == ProcessorKind::AdsrEnvelope && control <= 3 &&
      record.state.holds_state()) {
    refresh_envelope_node_parameters(
        ProcessorStateAccess::get<ProcessorKind::AdsrEnvelope>(record.state),
        record.controls.values.span());
  }
}

NodeOutputProbe probe_node_output(const ModularVoice& voice, std::size_t node, std::size_t output) {
  check_index(node, voice.nodes.size());
  const ExecutableNode& executable = voice.program->nodes()[node];
  check_index(output, executable.output_count);
  const std::size_t slot = executable.first_output_signal + output;
  if (voice.wide) {
    check_index(slot, voice.wide->slots.size());
  } else {
    check_index(slot, voice.slots.size());
  }
  const ProcessorState& state = voice.nodes[node].state;
  if ((output == kMusicalClockSineOutput || output == kMusicalClockCosineOutput) &&
      state.holds_state() && state.kind() == ProcessorKind::MusicalClock) {
    // A clock whose quadrature no cable reads leaves those slots at 0; the
    // probe still shows them, from the phase it keeps.
    const auto& clock = ProcessorStateAccess::get<ProcessorKind::MusicalClock>(state);
    if (!clock.quadrature_used) {
      const float value = output == kMusicalClockSineOutput ? musical_clock_sine(clock.phase)
                                                            : musical_clock_cosine(clock.phase);
      return NodeOutputProbe{static_cast<double>(value), false};
    }
  }
  if (voice.wide) return NodeOutputProbe{voice.wide->slots[slot], true};
  return NodeOutputProbe{static_cast<double>(voice.slots[slot]), false};
}

NodeControlReading read_node_control(const ModularVoice& voice, std::size_t node,
                                     std::size_t control) {
  check_index(node, voice.nodes.size());
  const ControlRecurrence& controls = voice.nodes[node].controls;
  if (controls.wide_values) {
    check_index(control, controls.wide_values->size());
    NodeControlReading reading{(*controls.wide_values)[control], std::nullopt, true};
    if (control < controls.values.size()) reading.single = controls.values[control];
    return reading;
  }
  check_index(control, controls.values.size());
  return NodeControlReading{static_cast<double>(controls.values[control]), std::nullopt, false};
}

// --- Lifecycle -------------------------------------------------------------------

void start_voice_note(ModularVoice& voice, std::uint8_t key, float detune_cents, float velocity,
                      const std::optional<ExpressionValues>& expression) {
  start_note(voice, key, detune_cents, velocity, expression, false);
}

void key_event_on_voice(ModularVoice& voice, std::uint8_t key, float detune_cents, float velocity) {
  start_voice_note(voice, key, detune_cents, velocity);
}

void retune_voice_note(ModularVoice& voice, const VoiceNoteEvent& event) {
  if ((event.flags & kNoteLegatoRetune) != 0) {
    voice.sounding = false;
    advance_note_serial(voice);
    performance_signals_note_start(voice.performance, true, event.expression);
    take_pitch(voice, event.key, event.detune_cents);
    deliver_note_pitch(voice, event.key, (event.flags & kNoteLegato) != 0);
    if ((event.flags & kNoteKeepVelocity) == 0) take_velocity(voice, event.velocity);
  } else {
    start_note(voice, event.key, event.detune_cents, event.velocity, event.expression,
               (event.flags & kNoteLegato) != 0);
  }
  glide_take_note(voice, (event.flags & kNoteLegato) != 0);
}

void release_voice(ModularVoice& voice) noexcept {
  if (!voice_sounds(voice) || !voice.gate || voice.fading) return;
  voice.gate = false;
  envelope_enter_release(voice.envelope);
}

void fade_voice(ModularVoice& voice) noexcept {
  if (!voice_sounds(voice)) return;
  voice.gate = false;
  voice.fading = true;
}

void reset_voice(ModularVoice& voice) {
  voice.sounding = false;
  for (std::size_t i = 0; i < voice.nodes.size(); ++i) {
    reset_node_record(voice.nodes[i], event_context(voice, i));
  }
  std::fill(voice.slots.begin(), voice.slots.end(), 0.0f);
  if (voice.history) reset_signal_history(*voice.history);
  if (voice.wide) reset_wide_carrier(*voice.wide);
  reset_graph_return(voice.output_return);
  envelope_reset(voice.envelope);
  if (voice.glide) {
    rise_fall_follower_set(voice.glide->follower, voice.glide->target_offset);
    voice.glide->current_offset = voice.glide->target_offset;
    voice.glide->has_note = false;
    voice.glide->overlapping = false;
    voice.glide->settled = true;
  }
  voice.gate = false;
  voice.fading = false;
  voice.fade_gain = 1.0f;
  snap_gain_smoothers(voice);
  performance_signals_reset(voice.performance, false);
  snap_pitch_offset(voice);
}

void set_voice_glide(ModularVoice& voice, const MonoConfig& config) noexcept {
  if (voice.wide) {
    pitch_delivery_set_mono(voice.wide->pitch, config);
    return;
  }
  if (!voice.glide) return;
  PlayMode mode;
  mode.mode = PlayMode::Monophonic{config};
  PitchDelivery fresh = new_pitch_delivery(voice.internal_rate, mode);
  if (!fresh.glide) return;
  voice.glide->config = fresh.glide->config;
  const double value = voice.glide->follower.value;
  voice.glide->follower = fresh.glide->follower;
  rise_fall_follower_set(voice.glide->follower, value);
}

bool ModularVoice::checkpoint_admits(const ModularVoice& from) const noexcept {
  return program.same_record(from.program) &&
         resources_reference.same_record(from.resources_reference) && resources == from.resources &&
         base::bits_of(output_rate) == base::bits_of(from.output_rate) &&
         base::bits_of(internal_rate) == base::bits_of(from.internal_rate);
}

bool copy_checkpoint_node_states(ModularVoice& destination, const ModularVoice& source) {
  if (!destination.checkpoint_admits(source)) return false;
  base::ensure((destination.wide != nullptr) == (source.wide != nullptr), kWideCarrierDomainText);
  copy_checkpoint_node_records(destination.nodes.span(), source.nodes.span());
  base::ensure(destination.slots.size() == source.slots.size() &&
                   destination.inputs.size() == source.inputs.size(),
               "destination and source slices have different lengths");
  std::copy(source.slots.begin(), source.slots.end(), destination.slots.begin());
  std::copy(source.inputs.begin(), source.inputs.end(), destination.inputs.begin());
  base::ensure(destination.history.has_value() == source.history.has_value(),
               kSameProgramTransportText);
  if (destination.history) copy_signal_history(*destination.history, *source.history);
  base::ensure((destination.glide != nullptr) == (source.glide != nullptr), kSameProgramGlideText);
  if (destination.glide) *destination.glide = *source.glide;
  if (destination.wide) copy_wide_carrier(*destination.wide, *source.wide);
  copy_envelope_law(destination.envelope, source.envelope);
  copy_graph_return(destination.output_return, source.output_return);

  destination.note_serial = source.note_serial;
  destination.clock = source.clock;
  destination.performance = source.performance;
  destination.cached_note_bits = source.cached_note_bits;
  destination.cached_note_frequency = source.cached_note_frequency;
  destination.frequency_memo = source.frequency_memo;
  destination.pitch_offset = source.pitch_offset;
  destination.pitch_offset_base = source.pitch_offset_base;
  destination.key_frequency = source.key_frequency;
  destination.key_offset = source.key_offset;
  destination.voice_config = source.voice_config;
  destination.gain = source.gain;
  destination.velocity_amount = source.velocity_amount;
  destination.note = source.note;
  destination.velocity = source.velocity;
  destination.fade_gain = source.fade_gain;
  destination.fade_factor = source.fade_factor;
  destination.uses_clock = source.uses_clock;
  destination.sounding = source.sounding;
  destination.pitch_smoothing = source.pitch_smoothing;
  destination.gate = source.gate;
  destination.fading = source.fading;
  return true;
}

// --- Rendering ---------------------------------------------------------------------

VoiceStepResult modular_graph_render_step(ModularVoice& voice, float& left, float& right,
                                          CheckedSourceContext* context) {
  const bool glide = voice.glide != nullptr;
  const bool timed = voice.history.has_value();
  if (glide) {
    return timed ? frame_step<true, true, true>(voice, left, right, context)
                 : frame_step<true, false, true>(voice, left, right, context);
  }
  return timed ? frame_step<false, true, true>(voice, left, right, context)
               : frame_step<false, false, true>(voice, left, right, context);
}

VoiceStepResult dispatch_node_processors_f32_mono(ModularVoice& voice, float& left, float& right,
                                                  CheckedSourceContext* context) {
  return frame_step<true, false, false>(voice, left, right, context);
}
VoiceStepResult dispatch_node_processors_f32_timed(ModularVoice& voice, float& left, float& right,
                                                   CheckedSourceContext* context) {
  return frame_step<false, true, false>(voice, left, right, context);
}
VoiceStepResult dispatch_node_processors_f32_mono_timed(ModularVoice& voice, float& left,
                                                        float& right,
                                                        CheckedSourceContext* context) {
  return frame_step<true, true, false>(voice, left, right, context);
}

std::size_t render_overwrite_untimed(ModularVoice& voice, std::span<float> left,
                                     std::span<float> right) {
  return render_block<false, false, false>(voice, left, right);
}
std::size_t render_overwrite_glide_timed(ModularVoice& voice, std::span<float> left,
                                         std::span<float> right) {
  return render_block<true, true, false>(voice, left, right);
}
std::size_t render_overwrite_glide_untimed(ModularVoice& voice, std::span<float> left,
                                           std::span<float> right) {
  return render_block<true, false, false>(voice, left, right);
}
std::size_t render_overwrite_timed(ModularVoice& voice, std::span<float> left,
                                   std::span<float> right) {
  return render_block<false, true, false>(voice, left, right);
}
std::size_t render_add_timed(ModularVoice& voice, std::span<float> left, std::span<float> right) {
  return render_block<false, true, true>(voice, left, right);
}
std::size_t render_add_glide_untimed(ModularVoice& voice, std::span<float> left,
                                     std::span<float> right) {
  return render_block<true, false, true>(voice, left, right);
}
std::size_t render_add_glide_timed(ModularVoice& voice, std::span<float> left,
                                   std::span<float> right) {
  return render_block<true, true, true>(voice, left, right);
}
std::size_t render_add_untimed(ModularVoice& voice, std::span<float> left, std::span<float> right) {
  return render_block<false, false, true>(voice, left, right);
}

std::size_t render_voice_block(ModularVoice& voice, std::span<float> left, std::span<float> right) {
  const bool glide = voice.glide != nullptr;
  if (voice.history) {
    return glide ? render_overwrite_glide_timed(voice, left, right)
                 : render_overwrite_timed(voice, left, right);
  }
  return glide ? render_overwrite_glide_untimed(voice, left, right)
               : render_overwrite_untimed(voice, left, right);
}

std::size_t mix_voice_block(ModularVoice& voice, std::span<float> left, std::span<float> right) {
  const bool glide = voice.glide != nullptr;
  if (voice.history) {
    return glide ? render_add_glide_timed(voice, left, right)
                 : render_add_timed(voice, left, right);
  }
  return glide ? render_add_glide_untimed(voice, left, right)
               : render_add_untimed(voice, left, right);
}

bool voices_share_lanes(const ModularVoice& first, const ModularVoice& voice) noexcept {
  return voice_fits_lanes(first) && voice_fits_lanes(voice) &&
         voice.program.same_record(first.program) && voice.resources == first.resources &&
         base::bits_of(voice.internal_rate) == base::bits_of(first.internal_rate) &&
         voice.output_return.legacy.factor == first.output_return.legacy.factor &&
         voice.nodes.size() == first.nodes.size() && voice.slots.size() == first.slots.size() &&
         voice.inputs.size() == first.inputs.size();
}

std::size_t voice_lane_width(cpu::VectorLevel level) noexcept {
  switch (level) {
    case cpu::VectorLevel::Scalar:
    case cpu::VectorLevel::Sse41:
    case cpu::VectorLevel::Avx:
    case cpu::VectorLevel::Avx2:
    case cpu::VectorLevel::Avx512f:
      return 16;
  }
  return 1;
}

void mix_voice_lanes(std::span<ModularVoice* const> voices, std::span<float> left,
                     std::span<float> right) {
  if (voices.empty()) return;
  ModularVoice& first = *voices[0];
  if (first.wide) {
    mix_wide_voice_lanes(voices, left, right);
    return;
  }
  bool grouped = voices.size() <= kMaxVoiceLanes;
  for (ModularVoice* voice : voices) grouped = grouped && voices_share_lanes(first, *voice);
  FlatPass pass;
  grouped = grouped && resolve_flat_pass(first, pass);
  if (!grouped) {
    for (ModularVoice* voice : voices) mix_voice_block(*voice, left, right);
    return;
  }
  std::array<GroupLane, kMaxVoiceLanes> lanes;
  const std::size_t value_count =
      pass.step_count == 0
          ? 0
          : static_cast<std::size_t>(pass.steps[pass.step_count - 1].args.inputs.data() +
                                     pass.steps[pass.step_count - 1].args.inputs.size() -
                                     pass.values.data());
  // Rows a little longer than the pass's values, so the same value of two
  // lanes never lies a multiple of 4 KiB apart (a store to one would hold up
  // a load of the other).
  struct LaneValues {
    std::array<float, kFlatInputCapacity + 16> row;
  };
  std::array<LaneValues, kMaxVoiceLanes> values;
  for (std::size_t j = 0; j < voices.size(); ++j) {
    ModularVoice& voice = *voices[j];
    std::copy_n(pass.values.data(), value_count, values[j].row.data());
    lanes[j] = GroupLane{&voice,
                         voice.nodes.span().data(),
                         voice.slots.span().data(),
                         values[j].row.data(),
                         VoiceFrameInputs{},
                         0,
                         voice_sounds(voice)};
  }
  const std::span<GroupLane> group(lanes.data(), voices.size());
  if (pass.step_count <= kLaneTableSteps) {
    mix_group_frames_tabled(group, pass, value_count, left, right);
  } else {
    mix_group_frames(group, pass, left, right);
  }
}

namespace {
std::atomic<bool> g_voices_alone{false};
}  // namespace

ScopedVoicesAlone::ScopedVoicesAlone() noexcept
    : previous_(g_voices_alone.exchange(true, std::memory_order_relaxed)) {}
ScopedVoicesAlone::~ScopedVoicesAlone() {
  g_voices_alone.store(previous_, std::memory_order_relaxed);
}

std::size_t ModularVoice::lane_width() noexcept {
  if (g_voices_alone.load(std::memory_order_relaxed)) return 1;
  return voice_lane_width(cpu::active_vector_level());
}
// The pool groups only voices with a node that steps its lanes at once
// (through a grouped or a prepared grouped step): for the others a group
// costs more than the voices rendered alone.
bool ModularVoice::shares_lanes_with(const ModularVoice& first) const noexcept {
  // Wide voices in groups measure faster than alone only where their
  // grouped kernels and gathers take the AVX2 and FMA forms.
  if (wide || first.wide)
    return wide_lanes_grouped_faster() && wide_voices_share_lanes(first, *this);
  if (!voices_share_lanes(first, *this)) return false;
  const std::span<const ExecutableNode> program_nodes = program->nodes();
  for (const std::uint64_t index : program->execution_order()) {
    if (index >= nodes.size() || index >= program_nodes.size() ||
        !nodes[index].state.holds_state()) {
      continue;
    }
    const ProcessorState& state = nodes[index].state;
    if (admitted_group_kernel_f32(state) != nullptr ||
        prepared_lanes_f32(state, program_nodes[index].output_count).step != nullptr) {
      return true;
    }
  }
  return false;
}
void ModularVoice::render_lanes(std::span<ModularVoice* const> voices, std::span<float> left,
                                std::span<float> right, std::size_t frames) {
  mix_voice_lanes(voices, left.first(std::min(frames, left.size())),
                  right.first(std::min(frames, right.size())));
}

// --- Macro routes --------------------------------------------------------------------

ParameterValue apply_macro_routes_to_selection(const Program& program, ParameterValue base,
                                               const MacroValues& macros, float sample_rate,
                                               std::size_t node, std::size_t slot) {
  check_index(node, program.node_count());
  const ParameterCatalogue catalogue = parameter_catalog_for_node(program.nodes()[node].kind);
  check_index(slot, catalogue.size());
  const auto macro_value = [&](std::size_t index) -> double {
    check_index(index, kMacroSlotCount);
    return std::visit([&](const auto& values) { return static_cast<double>(values[index]); },
                      macros);
  };
  const auto key_less = [](const ExecutableMacroRoute& route, std::size_t n, std::size_t j) {
    return route.node_index < n || (route.node_index == n && route.slot < j);
  };
  double sum = base.widened();
  if (program.compensated_sum()) {
    // Exact products (fused multiply-add gives each rounding error) summed
    // with error-free two-sums in a (high, low) pair.
    double high = sum;
    double low = 0.0;
    for (const CompiledMacro& macro : program.macros()) {
      const double value = macro_value(macro.index);
      const std::span<const ExecutableMacroRoute> routes = macro.routes.span();
      auto first = std::lower_bound(
          routes.begin(), routes.end(), 0,
          [&](const ExecutableMacroRoute& route, int) { return key_less(route, node, slot); });
      for (; first != routes.end() && first->node_index == node && first->slot == slot; ++first) {
        const double amount = first->depth.widened();
        const double product = amount * value;
        const double error = math::fma(amount, value, -product);
        const TwoSum added = two_sum(high, product);
        high = added.sum;
        low += added.error + error;
      }
    }
    sum = low == 0.0 ? high : high + low;
  } else {
    for (const CompiledMacro& macro : program.macros()) {
      for (const ExecutableMacroRoute& route : macro.routes) {
        if (route.node_index == node && route.slot == slot) {
          sum += route.depth.widened() * macro_value(macro.index);
        }
      }
    }
  }
  const ParameterValue stored = base.domain() == ParameterDomain::Binary32
                                    ? ParameterValue::binary32(static_cast<float>(sum))
                                    : ParameterValue::binary64(sum);
  return parameter_descriptor_clamp(catalogue[slot], stored, sample_rate);
}

}  // namespace veltrane::synth
