/*
 * Plans, allocates, resets and copies the double-precision state of one voice, and computes node
 * inputs from it. The plan's counts come from the compiled program, and the builder checks the
 * plan against that program again before it allocates. For each node, a gather turns the signal
 * slots, the frame and, when timed, the history ring into values in one shared input scratch,
 * which the next node's gather overwrites. Ports are filled in ascending order, because a fallback
 * may name an earlier input of its own node.
 */
#include "core/synth/runtime/wide/wide_carrier.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/runtime/wide/wide_cable_sum.hpp"

namespace veltrane::synth {
namespace {

using storage::StorageSize;

double checked_wide_read(std::span<const double> values, std::uint64_t index) {
  base::check_index(index, values.size());
  return values[index];
}

// All nodes share one adapter output array and each takes a prefix of it, so the largest count is
// enough: nodes with 1, 4 and 2 outputs need 4 floats, not 7. A program without nodes gives 0.
std::uint64_t widest_node(const Program& program) noexcept {
  std::uint64_t widest = 0;
  for (const ExecutableNode& node : program.nodes()) widest = std::max(widest, node.output_count);
  return widest;
}

// `gathered` holds just the node's inputs before this port, so an input fallback that names its
// own port or a later one fails the bounds check instead of reading another node's leftover value.
// The result is neither clamped nor tested for finiteness, unlike a cable sum.
double wide_fallback(const ExecutableInput& port, const WideFrameInputs& frame,
                     std::span<const double> gathered) {
  switch (port.fallback) {
    case PortFallback::NoteFrequency:
      return frame.frequency;
    case PortFallback::NoteGate:
      return frame.gate;
    case PortFallback::One:
      return 1.0;
    case PortFallback::Input:
      return checked_wide_read(gathered, port.fallback_input);
    case PortFallback::Zero:
      break;
  }
  return 0.0;
}

}  // namespace

tl::expected<WideCarrierStorage, WideCarrierStorageError> wide_carrier_storage(
    const Program& program) {
  if (!program.wide_signals()) return tl::unexpected(WideCarrierStorageError::NoWideDomain);
  WideCarrierStorage plan;
  plan.slot_count = program.totals.signal_count;
  plan.input_count = program.totals.largest_input_count;
  plan.adapter_output_count = widest_node(program);
  // Without timing the ring length stays empty, which differs from a length of 0: the builder then
  // makes no history, and the timed epochs refuse such a carrier.
  if (const CompiledTimingTable* timing = program.timing()) {
    plan.ring_length = timing->total_storage;
    plan.ring_period = timing->ring_period;
  }
  plan.glide = program.play_mode.is_monophonic();

  // The glide has no entry of its own because it lives inside the carrier record. An array added
  // to the builder needs an entry here too, or the planned size falls short of what is allocated.
  const tl::expected<StorageSize, storage::StorageLayoutError> parts[] = {
      StorageSize{sizeof(WideCarrier), 1},
      storage::array_storage_size<double>(plan.slot_count),
      storage::array_storage_size<double>(plan.input_count),
      storage::array_storage_size<float>(plan.input_count),
      storage::array_storage_size<float>(plan.adapter_output_count),
      storage::array_storage_size<double>(plan.ring_length.value_or(0)),
  };
  StorageSize total;
  for (const auto& part : parts) {
    // Either a single array's size or the running total can overflow; both end the plan with the
    // same error.
    if (!part) return tl::unexpected(WideCarrierStorageError::Overflow);
    const auto next = storage::checked_add(total, *part);
    if (!next) return tl::unexpected(WideCarrierStorageError::Overflow);
    total = *next;
  }
  plan.size = total;
  return plan;
}

std::unique_ptr<WideCarrier> build_wide_carrier(const Program& program, float internal_rate,
                                                const WideCarrierStorage& storage) {
  base::ensure(program.wide_signals(), kWideCarrierDomainText);
  base::ensure(storage.slot_count == program.totals.signal_count &&
                   storage.input_count == program.totals.largest_input_count,
               kWideCarrierShapeText);
  const CompiledTimingTable* timing = program.timing();
  // Checked before anything is allocated; the ring branch below dereferences `timing` on the
  // strength of this.
  if (storage.ring_length) base::ensure(timing != nullptr, kWideTimingPlanText);

  auto carrier = std::make_unique<WideCarrier>();
  const auto zero = [](std::size_t) { return 0.0; };
  const auto zero_f32 = [](std::size_t) { return 0.0f; };
  carrier->slots = storage::fill_exact<double>(storage.slot_count, storage::no_source(), zero);
  carrier->inputs = storage::fill_exact<double>(storage.input_count, storage::no_source(), zero);
  carrier->adapter_inputs =
      storage::fill_exact<float>(storage.input_count, storage::no_source(), zero_f32);
  carrier->adapter_outputs =
      storage::fill_exact<float>(storage.adapter_output_count, storage::no_source(), zero_f32);
  if (storage.ring_length) {
    base::ensure(
        *storage.ring_length == timing->total_storage && storage.ring_period == timing->ring_period,
        kWideTimingPlanText);
    WideHistory history;
    history.values = storage::fill_exact<double>(*storage.ring_length, storage::no_source(), zero);
    history.position = 0;
    // Masking replaces a modulo, which holds only for a power-of-two period: 8 gives mask 7, and
    // position 7 + 1 wraps to 0.
    history.mask = storage.ring_period - 1;
    carrier->history = std::move(history);
  }
  carrier->pitch = new_pitch_delivery(internal_rate, program.play_mode);
  return carrier;
}

// The input scratch keeps its old values, since a gather writes a node's inputs before its kernel
// reads them.
void reset_wide_carrier(WideCarrier& carrier) noexcept {
  std::fill(carrier.slots.begin(), carrier.slots.end(), 0.0);
  if (carrier.history) {
    std::fill(carrier.history->values.begin(), carrier.history->values.end(), 0.0);
    carrier.history->position = 0;
  }
  PitchDelivery& pitch = carrier.pitch;
  pitch.reference_hz = 440.0;
  pitch.transpose = 0.0;
  pitch.note = 69.0;
  pitch.cached_base = PitchDelivery::kNoPitch;
  pitch.cached_offset = PitchDelivery::kNoPitch;
  pitch.last_hz = 0.0;
  if (pitch.glide) {
    GlideTopology& glide = *pitch.glide;
    // The target offset survives the reset. The current offset and the follower both jump to it,
    // so the glide can be marked settled with no distance left to travel.
    glide.current_offset = glide.target_offset;
    rise_fall_follower_set(glide.follower, glide.target_offset);
    glide.has_note = false;
    glide.overlapping = false;
    glide.settled = true;
  }
}

// Every length and presence check comes before the first copy, so a mismatch cannot leave the
// destination half overwritten. Keep new checks above the copies.
void copy_wide_carrier(WideCarrier& destination, const WideCarrier& source) {
  base::ensure(destination.slots.size() == source.slots.size() &&
                   destination.inputs.size() == source.inputs.size() &&
                   destination.adapter_inputs.size() == source.adapter_inputs.size() &&
                   destination.adapter_outputs.size() == source.adapter_outputs.size(),
               "destination and source slices have different lengths");
  base::ensure(destination.history.has_value() == source.history.has_value(),
               kWideCarrierTransportText);
  if (destination.history) {
    base::ensure(destination.history->values.size() == source.history->values.size(),
                 "destination and source slices have different lengths");
  }
  base::ensure(destination.pitch.glide.has_value() == source.pitch.glide.has_value(),
               "internal error: entered unreachable code: same program binds play mode");
  std::copy(source.slots.begin(), source.slots.end(), destination.slots.begin());
  std::copy(source.inputs.begin(), source.inputs.end(), destination.inputs.begin());
  std::copy(source.adapter_inputs.begin(), source.adapter_inputs.end(),
            destination.adapter_inputs.begin());
  std::copy(source.adapter_outputs.begin(), source.adapter_outputs.end(),
            destination.adapter_outputs.begin());
  if (destination.history) {
    std::copy(source.history->values.begin(), source.history->values.end(),
              destination.history->values.begin());
    // Ring values have meaning only relative to the write position, so the two must be copied
    // together.
    destination.history->position = source.history->position;
    destination.history->mask = source.history->mask;
  }
  pitch_delivery_copy_from(destination.pitch, source.pitch);
}

void gather_wide_inputs(std::span<const ExecutableInput> ports, std::span<const double> slots,
                        const WideFrameInputs& frame, std::span<double> inputs, bool compensated) {
  // One check up front covers every `inputs[i]` write in the loop.
  if (ports.size() > inputs.size()) base::index_out_of_bounds(ports.size(), inputs.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const ExecutableInput& port = ports[i];
    if (port.sources.empty()) {
      inputs[i] = wide_fallback(port, frame, inputs.first(i));
      continue;
    }
    // With scale 1 and offset 0, cables carrying 1e16, 1 and -1e16 sum to 0 in the plain form,
    // where the 1 is rounded away, and to 1 in the compensated form.
    WideCableSum sum{compensated};
    for (const TargetTerm& term : port.sources) {
      sum.term(term.scale.widened(), checked_wide_read(slots, term.source_slot),
               term.offset.widened());
    }
    // The limit applies to the finished sum, not to each cable: 3e6 and -2.5e6 give 5e5, where
    // clamping each first would give 0.
    inputs[i] = sanitize_wide_cable_sum(sum.result());
  }
}

void gather_wide_timed_inputs(std::span<const ExecutableInput> ports,
                              const CompiledTimingEntry& timing, const WideHistory* history,
                              const CompiledTimingTable& transport, std::span<const double> slots,
                              const WideFrameInputs& frame, std::span<double> inputs,
                              bool compensated) {
  const std::size_t count = std::min(ports.size(), timing.inputs.size());
  if (count > inputs.size()) base::index_out_of_bounds(count, inputs.size());
  // The history is demanded only when a delayed value is really read, so a null one is accepted
  // while no port has a delay of at least 1.
  const auto ring = [&]() -> const WideHistory& {
    base::ensure(history != nullptr, kCompiledWideTransportText);
    return *history;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const ExecutableInput& port = ports[i];
    const CompiledInputAlignment& alignment = timing.inputs[i];
    if (port.sources.empty()) {
      // The epoch writes the gate channel at the current position before any node runs, and only
      // when `note_gate_delayed` is set; without the flag the channel would hold no gate. A gate
      // delay of 0 reads the frame's gate directly.
      if (port.fallback == PortFallback::NoteGate && alignment.gate_delay_frames >= 1) {
        base::ensure(transport.note_gate_delayed, kGateHistoryText);
        const WideHistory& h = ring();
        inputs[i] = checked_wide_read(h.values.span(),
                                      transport.delayed_signal_storage +
                                          ((h.position - alignment.gate_delay_frames) & h.mask));
      } else {
        inputs[i] = wide_fallback(port, frame, inputs.first(i));
      }
      continue;
    }
    WideCableSum sum{compensated};
    for (std::size_t j = 0; j < port.sources.size(); ++j) {
      const TargetTerm& term = port.sources[j];
      // A cable past the end of the alignment list counts as undelayed.
      const ConnectionAlignment* delay =
          j < alignment.connections.size() ? &alignment.connections[j] : nullptr;
      double value = 0.0;
      if (delay != nullptr && delay->delay_frames >= 1) {
        const WideHistory& h = ring();
        // The subtraction may wrap below zero; the mask brings it back into the channel. With
        // position 2, delay 5 and mask 7, the unsigned difference masks to 5, the entry written
        // five sub-samples ago. The position advances only at the end of an epoch, so a delay of 1
        // means the previous sub-sample.
        value =
            checked_wide_read(h.values.span(), delay->delay_line_offset +
                                                   ((h.position - delay->delay_frames) & h.mask));
      } else {
        value = checked_wide_read(slots, term.source_slot);
      }
      sum.term(term.scale.widened(), value, term.offset.widened());
    }
    inputs[i] = sanitize_wide_cable_sum(sum.result());
  }
}

}  // namespace veltrane::synth
