/*
 * Turns up to four oversampled stereo samples into one output frame, and collects the input values
 * of ports from slots, fallbacks and delay rings. A GraphReturn uses its legacy downsampler, whose
 * mono frames can also be queued by graph_return_store and filtered later in a batch, or, when
 * `decimating` is set, a table-driven decimator. Both paths run one filter while the channels
 * match bit for bit and split into two at the first difference. Ports are gathered with checks,
 * without them after inputs_admitted, or with delays read from a SignalHistory.
 */
#include "core/synth/runtime/graph_return.hpp"

#include <algorithm>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"

namespace veltrane::synth {
namespace {

float checked_read(std::span<const float> values, std::uint64_t index) {
  base::check_index(index, values.size());
  return values[index];
}

float as_f32(const MappingValue& value) noexcept { return static_cast<float>(value.widened()); }

// `gathered` holds the inputs before this port, so an Input fallback can name an earlier port but
// not itself or a later one. Zero and values outside the enumeration end at the final return.
float fallback_value(const ExecutableInput& port, const VoiceFrameInputs& frame,
                     std::span<const float> gathered) {
  switch (port.fallback) {
    case PortFallback::NoteFrequency:
      return frame.frequency;
    case PortFallback::NoteGate:
      return frame.gate;
    case PortFallback::One:
      return 1.0f;
    case PortFallback::Input:
      return checked_read(gathered, port.fallback_input);
    case PortFallback::Zero:
      break;
  }
  return 0.0f;
}

}  // namespace

// The index is the base-two logarithm of the factor: 0, 1 and 2 give 1, 2 and 4. Both channels
// start from equal filter state, which lets the left filter stand for both while `mono` holds.
GraphReturn build_graph_return(std::uint8_t oversampling_index) {
  base::ensure(oversampling_index <= 2, "graph return oversampling index");
  const auto factor = static_cast<fx::OversamplingFactor>(oversampling_index);
  // The legacy return decimates through the whole 79-tap low-pass.
  GraphReturn graph_return;
  graph_return.legacy.left = fx::downsampler_new(factor, 0, fx::kKaiserLowpassTaps);
  graph_return.legacy.right = graph_return.legacy.left;
  graph_return.legacy.factor = std::uint32_t{1} << oversampling_index;
  graph_return.legacy.mono = true;
  return graph_return;
}

// Finds how far the decimator reaches back, in oversampled frames, from the highest nonzero taps.
// Entries 24 to 102 give c, from 0 to 78; entries 12 to 23 give f as twice the index, or 23 if
// they are all zero. With taps 102 and 23 nonzero, c is 78 and f is 46.
std::uint64_t graph_return_decimator_delay(const GeneratorReturnPlan& table,
                                           std::uint8_t oversampling_index) noexcept {
  std::uint64_t c = 0;
  for (std::size_t k = 102; k >= 24; --k) {
    if (table.taps[k] != 0.0) {
      c = k - 24;
      break;
    }
  }
  std::uint64_t f = 23;
  for (std::size_t k = 23; k >= 12; --k) {
    if (table.taps[k] != 0.0) {
      f = 2 * k;
      break;
    }
  }
  if (oversampling_index == 0) return 0;
  if (oversampling_index == 1) return c;
  // c counts frames at twice the output rate, so at factor 4 each is worth two input frames: 2 *
  // 78 + 46 = 202.
  return 2 * c + f;
}

GraphReturn build_decimating_graph_return(std::uint8_t oversampling_index,
                                          const storage::SharedBacking<GeneratorReturnPlan>& table,
                                          std::uint64_t amplitude_delay) {
  base::ensure(table && oversampling_index <= 2, kSameProgramBindsReturnText);
  GraphReturn graph_return = build_graph_return(oversampling_index);
  DecimatingReturn& d = graph_return.decimating.emplace();
  d.left_table = table.clone();
  d.right_table = table.clone();
  d.oversampling_index = oversampling_index;
  // The ring length counts oversampled samples, not output frames. A length of 0 leaves the
  // amplitude undelayed.
  d.amplitude_delay = storage::fill_exact<float>(amplitude_delay, storage::no_source(),
                                                 [](std::size_t) { return 0.0f; });
  d.factor = std::uint64_t{1} << oversampling_index;
  // The shift turns oversampled frames into output frames and rounds down: a delay of 10 plus a
  // reach of 202 at index 2 gives 212 >> 2 = 53.
  d.tail_frames = (amplitude_delay + graph_return_decimator_delay(*table, oversampling_index)) >>
                  oversampling_index;
  return graph_return;
}

namespace {

// Amplitude is multiplied in sample by sample before the filter, through its delay ring, while the
// fade gain scales the filtered result. The legacy path applies both after the filter, so the two
// are not interchangeable.
std::array<float, 2> decimating_output(DecimatingReturn& d, const std::array<float, 4>& left,
                                       const std::array<float, 4>& right, float amplitude,
                                       float fade_gain) noexcept {
  const std::size_t w = d.factor <= 4 ? static_cast<std::size_t>(d.factor) : 4;
  std::array<double, 4> l{};
  std::array<double, 4> r{};
  const std::size_t length = d.amplitude_delay.size();
  for (std::size_t i = 0; i < w; ++i) {
    float a = amplitude;
    if (length != 0) {
      // The oldest value is read before it is overwritten, which makes the delay exactly `length`
      // samples. With length 3 and factor 2, the amplitude of frame 0 goes into slots 0 and 1 and
      // comes back at samples 3 and 4, in frames 1 and 2.
      a = d.amplitude_delay[d.amplitude_position];
      d.amplitude_delay[d.amplitude_position] = amplitude;
      d.amplitude_position = (d.amplitude_position + 1) % length;
    }
    l[i] = static_cast<double>(left[i] * a);
    r[i] = static_cast<double>(right[i] * a);
  }
  // The tail follows the undelayed amplitude: refilled while that is nonzero, then down by one per
  // output frame. Since tail_frames includes the amplitude delay, the countdown also covers values
  // still waiting in the ring.
  if (amplitude != 0.0f) {
    d.tail_remaining = d.tail_frames;
  } else if (d.tail_remaining != 0) {
    --d.tail_remaining;
  }
  const auto table = [](const storage::SharedBacking<GeneratorReturnPlan>& t) {
    return std::span<const double, kGraphReturnTableLength>(t->taps);
  };
  const double fade = static_cast<double>(fade_gain);
  const std::span<const double> ls(l.data(), w);
  const std::span<const double> rs(r.data(), w);
  if (d.mono) {
    bool same = true;
    // Compares bits, not values: 0.0 and -0.0 count as different, and NaNs with the same pattern
    // count as equal.
    for (std::size_t i = 0; i < w; ++i) same = same && base::bits_of(l[i]) == base::bits_of(r[i]);
    if (same) {
      const double out =
          graph_return_decimate(d.left, table(d.left_table), d.oversampling_index, ls);
      const auto v = static_cast<float>(out * fade);
      return {v, v};
    }
    // The right filter stood still while `mono` held, so it must take the left state before either
    // channel advances. Copied after the left call, it would already contain this frame's left
    // samples.
    d.right = d.left;
    d.mono = false;
  }
  const double dl = graph_return_decimate(d.left, table(d.left_table), d.oversampling_index, ls);
  const double dr = graph_return_decimate(d.right, table(d.right_table), d.oversampling_index, rs);
  return {static_cast<float>(dl * fade), static_cast<float>(dr * fade)};
}

}  // namespace

std::array<float, 2> graph_return_output(GraphReturn& graph_return,
                                         const std::array<float, 4>& left,
                                         const std::array<float, 4>& right, float amplitude,
                                         float fade_gain) noexcept {
  if (graph_return.decimating) {
    return decimating_output(*graph_return.decimating, left, right, amplitude, fade_gain);
  }
  LegacyStereoHistory& h = graph_return.legacy;
  const std::size_t w = h.factor;
  // Factor 1 needs no filter. Float products round at each step, so regrouping the factors of
  // either channel could change the low bits of the output.
  if (w == 1) return {left[0] * amplitude * fade_gain, amplitude * fade_gain * right[0]};
  const std::span<const float> l(left.data(), w);
  const std::span<const float> r(right.data(), w);
  if (h.mono) {
    bool same = true;
    for (std::size_t i = 0; i < w; ++i) same = same && base::bits_of(l[i]) == base::bits_of(r[i]);
    if (same) {
      const float d = fx::downsampler_process(h.left, l) * amplitude * fade_gain;
      return {d, d};
    }
    // From the first differing frame on each channel runs its own filter,
    // continuing from the state both shared so far.
    h.right = h.left;
    h.mono = false;
  }
  const float dl = fx::downsampler_process(h.left, l);
  const float dr = fx::downsampler_process(h.right, r);
  return {dl * amplitude * fade_gain, dr * amplitude * fade_gain};
}

// Queues a frame for graph_return_sum_pending instead of filtering it now. False means nothing was
// stored and `mono` is unchanged, so the frame still has to go through graph_return_output. Frames
// already queued must be summed before that, because the filter has not seen them yet and its
// history depends on frame order.
bool graph_return_store(GraphReturn& graph_return, const std::array<float, 4>& left,
                        const std::array<float, 4>& right, float amplitude, float fade_gain,
                        std::size_t frame, PendingReturnFrames& pending) {
  LegacyStereoHistory& h = graph_return.legacy;
  const std::size_t w = h.factor;
  if (graph_return.decimating || w == 1 || w > 4 || !h.mono) return false;
  for (std::size_t i = 0; i < w; ++i) {
    if (base::bits_of(left[i]) != base::bits_of(right[i])) return false;
  }
  base::ensure(pending.count < PendingReturnFrames::kCapacity, "pending return frames overflow");
  const std::size_t k = pending.count;
  // Frames are packed w samples apart, so at factor 2 the third frame takes entries 4 and 5. The
  // summing step relies on the same spacing.
  std::copy_n(left.data(), w, pending.samples.data() + k * w);
  pending.amplitude[k] = amplitude;
  pending.fade_gain[k] = fade_gain;
  pending.frame[k] = frame;
  pending.count = k + 1;
  return true;
}

namespace {

// Scales each filtered frame by the amplitude and fade saved with it, as these can differ from
// frame to frame, and writes the mono result to both channels. Without `add`, a frame index that
// occurs twice keeps the later value. Clearing the count at the end empties the batch for reuse.
void graph_return_add_pending(const std::array<float, PendingReturnFrames::kCapacity>& decimated,
                              PendingReturnFrames& pending, std::span<float> left,
                              std::span<float> right, bool add) {
  for (std::size_t k = 0; k < pending.count; ++k) {
    const float d = decimated[k] * pending.amplitude[k] * pending.fade_gain[k];
    const std::size_t at = pending.frame[k];
    base::check_index(at, std::min(left.size(), right.size()));
    if (add) {
      left[at] += d;
      right[at] += d;
    } else {
      left[at] = d;
      right[at] = d;
    }
  }
  pending.count = 0;
}

}  // namespace

void graph_return_sum_pending(GraphReturn& graph_return, PendingReturnFrames& pending,
                              std::span<float> left, std::span<float> right, bool add) {
  GraphReturn* const returns[] = {&graph_return};
  graph_return_sum_pending_together(returns, {&pending, 1}, left, right, add);
}

// Batches pair with returns by index. Just the left legacy filter runs here, because
// graph_return_store accepts frames only while `mono` holds.
void graph_return_sum_pending_together(std::span<GraphReturn* const> returns,
                                       std::span<PendingReturnFrames> pending,
                                       std::span<float> left, std::span<float> right, bool add) {
  base::ensure(returns.size() == pending.size() && returns.size() <= kMaxReturnsTogether,
               "pending return frames together");
  // The stores of each frame's `downsampler_process`, in frame order, then
  // the frames' final low-pass sums, every return's side by side.
  // Each return's rows are written before they are read.
  std::array<std::array<std::uint64_t, PendingReturnFrames::kCapacity>, kMaxReturnsTogether> newest;
  std::array<std::array<float, PendingReturnFrames::kCapacity>, kMaxReturnsTogether> decimated;
  std::array<fx::DownsamplerFrames, kMaxReturnsTogether> stores;
  std::array<fx::FirOutputs, kMaxReturnsTogether> sums;
  std::size_t jobs = 0;
  for (std::size_t j = 0; j < returns.size(); ++j) {
    const std::size_t count = pending[j].count;
    // Empty batches get no job, so `stores` and `sums` are packed by `jobs` while the rows of
    // `newest` and `decimated` stay indexed by j. Counts of 3, 0 and 2 give jobs 0 and 1, which
    // use rows 0 and 2.
    if (count == 0) continue;
    fx::Downsampler& downsampler = returns[j]->legacy.left;
    const std::size_t w = returns[j]->legacy.factor;
    const std::span<std::uint64_t> frames(newest[j].data(), count);
    stores[jobs] = fx::DownsamplerFrames{
        &downsampler, std::span<const float>(pending[j].samples.data(), count * w), frames};
    sums[jobs] =
        fx::FirOutputs{&downsampler.fir, frames, std::span<float>(decimated[j].data(), count)};
    ++jobs;
  }
  if (jobs == 0) return;
  // This pass must come first: the sums read the histories it extends and the `newest` entries it
  // fills.
  fx::downsampler_store_frames_together(
      std::span<const fx::DownsamplerFrames>(stores.data(), jobs));
  fx::fir_decimate_outputs_together(std::span<const fx::FirOutputs>(sums.data(), jobs));
  for (std::size_t j = 0; j < returns.size(); ++j) {
    if (pending[j].count != 0) graph_return_add_pending(decimated[j], pending[j], left, right, add);
  }
}

// Clears the signal state and returns to mono, but keeps what the build step fixed, such as
// tables, factors and tail_frames. Frames waiting in a PendingReturnFrames are not touched.
void reset_graph_return(GraphReturn& graph_return) noexcept {
  if (graph_return.decimating) {
    DecimatingReturn& d = *graph_return.decimating;
    d.left = GraphReturnDecimator{};
    d.right = GraphReturnDecimator{};
    std::fill(d.amplitude_delay.begin(), d.amplitude_delay.end(), 0.0f);
    d.amplitude_position = 0;
    d.tail_remaining = 0;
    d.mono = true;
    return;
  }
  fx::downsampler_reset(graph_return.legacy.left);
  fx::downsampler_reset(graph_return.legacy.right);
  graph_return.legacy.mono = true;
}

// Copies running state into storage the destination already owns, so both sides must be of the
// same kind with equal delay lengths. The tables and oversampling_index of a decimating return
// stay the destination's own, which is why both should be built for the same program.
void copy_graph_return(GraphReturn& destination, const GraphReturn& source) {
  base::ensure(destination.decimating.has_value() == source.decimating.has_value(),
               kSameProgramBindsReturnText);
  if (source.decimating) {
    DecimatingReturn& to = *destination.decimating;
    const DecimatingReturn& from = *source.decimating;
    base::ensure(to.amplitude_delay.size() == from.amplitude_delay.size(),
                 "destination and source slices have different lengths");
    to.left = from.left;
    to.right = from.right;
    std::copy(from.amplitude_delay.begin(), from.amplitude_delay.end(), to.amplitude_delay.begin());
    to.amplitude_position = from.amplitude_position;
    to.factor = from.factor;
    to.tail_frames = from.tail_frames;
    to.tail_remaining = from.tail_remaining;
    to.mono = from.mono;
    return;
  }
  base::ensure(fx::downsampler_copy_state(destination.legacy.left, source.legacy.left) &&
                   fx::downsampler_copy_state(destination.legacy.right, source.legacy.right),
               kSameProgramBindsReturnText);
  destination.legacy.factor = source.legacy.factor;
  destination.legacy.mono = source.legacy.mono;
}

SignalHistory build_signal_history(const CompiledTimingTable& timing, std::uint64_t length,
                                   std::uint64_t period) {
  base::ensure(length == timing.total_storage,
               "assertion `left == right` failed: history length matches its transport");
  base::ensure(period == timing.ring_period,
               "assertion `left == right` failed: history period matches its transport");
  SignalHistory history;
  history.values =
      storage::fill_exact<float>(length, storage::no_source(), [](std::size_t) { return 0.0f; });
  history.position = 0;
  // As a wrap mask this relies on a period that is a power of two. A period of 8 gives 7, and
  // position 2 less a delay of 5 then lands on slot 5.
  history.mask = period - 1;
  return history;
}

// The gate ring sits in the history values from offset delayed_signal_storage. Without a delayed
// gate there is no such ring, hence the empty result.
std::optional<std::uint64_t> gate_channel_base(const CompiledTimingTable& transport) noexcept {
  if (!transport.note_gate_delayed) return std::nullopt;
  return transport.delayed_signal_storage;
}

void copy_signal_history(SignalHistory& destination, const SignalHistory& source) {
  base::ensure(destination.values.size() == source.values.size(),
               "destination and source slices have different lengths");
  std::copy(source.values.begin(), source.values.end(), destination.values.begin());
  destination.position = source.position;
  destination.mask = source.mask;
}

// The mask stays, since it follows from the ring period and not from the signal.
void reset_signal_history(SignalHistory& history) noexcept {
  std::fill(history.values.begin(), history.values.end(), 0.0f);
  history.position = 0;
}

// Ports are filled in order because a fallback may read an earlier result. Each source adds its
// own scaled value and its own offset, so two sources contribute two offsets.
void gather_inputs(std::span<const ExecutableInput> ports, std::span<const float> slots,
                   const VoiceFrameInputs& frame, std::span<float> inputs) {
  if (ports.size() > inputs.size()) base::index_out_of_bounds(ports.size(), inputs.size());
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const ExecutableInput& port = ports[i];
    if (port.sources.empty()) {
      inputs[i] = fallback_value(port, frame, inputs.first(i));
      continue;
    }
    // Negative zero is the neutral start of a float sum: adding -0.0 to it keeps the sign, whereas
    // a start of 0.0 would give 0.0.
    float sum = -0.0f;
    for (const TargetTerm& term : port.sources) {
      sum += as_f32(term.scale) * checked_read(slots, term.source_slot) + as_f32(term.offset);
    }
    inputs[i] = sanitize_cable_sum(sum);
  }
}

// Tests up front what gather_admitted_inputs does not check itself: fallback values, fallback
// order and source slots. The size of the input buffer is not covered, so the caller must provide
// room for every port.
bool inputs_admitted(std::span<const ExecutableInput> ports, std::size_t slot_count) noexcept {
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const ExecutableInput& port = ports[i];
    if (port.sources.empty()) {
      if (port.fallback > PortFallback::Input) return false;
      // Port 2 may fall back to input 0 or 1, but not to 2, which is not written yet when it would
      // be read.
      if (port.fallback == PortFallback::Input && port.fallback_input >= i) return false;
      continue;
    }
    for (const TargetTerm& term : port.sources) {
      if (term.source_slot >= slot_count) return false;
    }
  }
  return true;
}

// Requires that inputs_admitted returned true for these same ports, with a slot count that `slots`
// really has. Any change to the ports or to the slot count calls for a new check.
void gather_admitted_inputs(std::span<const ExecutableInput> ports, const float* slots,
                            const VoiceFrameInputs& frame, float* inputs) noexcept {
  // The unconnected ports' values other than an earlier input, by fallback.
  static_assert(static_cast<int>(PortFallback::Zero) == 0 &&
                static_cast<int>(PortFallback::NoteFrequency) == 1 &&
                static_cast<int>(PortFallback::NoteGate) == 2 &&
                static_cast<int>(PortFallback::One) == 3);
  const std::array<float, 4> constants{0.0f, frame.frequency, frame.gate, 1.0f};
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const ExecutableInput& port = ports[i];
    if (port.sources.empty()) {
      // Input is singled out first because `constants` has entries just for fallback values 0 to
      // 3.
      inputs[i] = port.fallback == PortFallback::Input
                      ? inputs[port.fallback_input]
                      : constants[static_cast<std::uint8_t>(port.fallback)];
      continue;
    }
    float sum = -0.0f;
    for (const TargetTerm& term : port.sources) {
      sum += as_f32(term.scale) * slots[term.source_slot] + as_f32(term.offset);
    }
    inputs[i] = sanitize_cable_sum(sum);
  }
}

// Works like gather_inputs, except that a source or the note gate may be read from an earlier
// frame in the history ring.
void gather_timed_inputs(std::span<const ExecutableInput> ports, const CompiledTimingEntry& timing,
                         const SignalHistory& history, const CompiledTimingTable& transport,
                         std::span<const float> slots, const VoiceFrameInputs& frame,
                         std::span<float> inputs) {
  // Ports beyond the end of timing.inputs are not gathered, and their elements of `inputs` keep
  // their old values.
  const std::size_t count = std::min(ports.size(), timing.inputs.size());
  if (count > inputs.size()) base::index_out_of_bounds(count, inputs.size());
  const std::span<const float> ring = history.values.span();
  for (std::size_t i = 0; i < count; ++i) {
    const ExecutableInput& port = ports[i];
    const CompiledInputAlignment& alignment = timing.inputs[i];
    if (port.sources.empty()) {
      // Of the fallbacks, the note gate alone has a delayed form. With a delay of 0 it takes the
      // frame's current gate like the others.
      if (port.fallback == PortFallback::NoteGate && alignment.gate_delay_frames >= 1) {
        const std::optional<std::uint64_t> base = gate_channel_base(transport);
        base::ensure(base.has_value(), kCompilerBoundGateHistoryText);
        // Steps back around the ring: with mask 7, position 2 and delay 3 give slot 7, counted
        // from the gate's base.
        inputs[i] = checked_read(
            ring, *base + ((history.position - alignment.gate_delay_frames) & history.mask));
      } else {
        inputs[i] = fallback_value(port, frame, inputs.first(i));
      }
      continue;
    }
    float sum = -0.0f;
    for (std::size_t j = 0; j < port.sources.size(); ++j) {
      const TargetTerm& term = port.sources[j];
      // The alignment list may be shorter than the sources. A source without an entry counts as
      // undelayed.
      const ConnectionAlignment* delay =
          j < alignment.connections.size() ? &alignment.connections[j] : nullptr;
      // A delay of 0 must read the slot, not the ring. Delayed sources each have their own line,
      // starting at delay_line_offset, and all of them share the history's one position and mask.
      const float value =
          delay != nullptr && delay->delay_frames >= 1
              ? checked_read(ring, delay->delay_line_offset +
                                       ((history.position - delay->delay_frames) & history.mask))
              : checked_read(slots, term.source_slot);
      sum += as_f32(term.scale) * value + as_f32(term.offset);
    }
    inputs[i] = sanitize_cable_sum(sum);
  }
}

}  // namespace veltrane::synth
