/*
 * Computes signal epochs by repeated passes over the planned nodes, then turns epoch differences
 * on signal-path inputs into whole-frame delays. bind_source_transport drives the work:
 * intrinsic_transport gives what a port adds, aligned_input_epoch gives the lateness a node's
 * inputs share, and their sum is the epoch of the output. Delay lines are numbered first, and the
 * numbers become storage offsets only after the largest delay has fixed the ring period. Tick
 * counts that are not whole frames or exceed the capacity end the work with an error and are not
 * rounded.
 */
#include "core/synth/compile/source_timing.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>

namespace veltrane::synth {
namespace {

using Refusal = tl::unexpected<PatchDocumentError>;

// Kinds (bit = kind number) that line up no input, and those that line up
// every input; the rest line up input 0 only.
constexpr std::uint64_t kNoSignalPathKinds = 0x3ead380fcfULL;
constexpr std::uint64_t kAllSignalPathKinds = 0x152c70000ULL;

enum class SignalPath : std::uint8_t { None, FirstInput, AllInputs };

SignalPath signal_path(const PlannedNode& node) noexcept {
  // The kind number must be below 64, the width of the shifted value.
  const std::uint64_t bit = std::uint64_t{1} << node.kind.number();
  if ((kNoSignalPathKinds & bit) != 0) return SignalPath::None;
  if ((kAllSignalPathKinds & bit) != 0) return SignalPath::AllInputs;
  // A kind in neither mask ends here, so a new kind lines up input 0 until it is added to one of
  // them.
  return SignalPath::FirstInput;
}

std::size_t signal_path_inputs(const PlannedNode& node) noexcept {
  switch (signal_path(node)) {
    case SignalPath::None:
      return 0;
    case SignalPath::FirstInput:
      // A node without inputs gives 0, so callers never index a missing slot.
      return std::min<std::size_t>(1, node.inputs.size());
    case SignalPath::AllInputs:
      return node.inputs.size();
  }
  return 0;
}

Refusal transport_error(SourceTransportError error) {
  return Refusal(PatchDocumentError{PatchDocumentError::SourceTransport{error}});
}
// The narrowing loses nothing, because callers pass epochs or differences of epochs, which fit 32
// bits.
Refusal fractional(std::uint64_t ticks) {
  return transport_error(SourceTransportError{
      SourceTransportError::UnsupportedFractional{static_cast<std::uint32_t>(ticks)}});
}
Refusal capacity() {
  return transport_error(SourceTransportError{SourceTransportError::FrameCapacityExceeded{}});
}

// Whole frames within the runtime's capacity, else the matching error.
tl::expected<std::uint16_t, PatchDocumentError> whole_frames(std::uint64_t ticks) {
  // The fraction is tested before the capacity. 1824 ticks give 57 frames, while 48 ticks are
  // refused as fractional.
  if (ticks % kTicksPerFrame != 0) return fractional(ticks);
  // The largest multiple of 32 that passes is 2097120, or 65535 frames, which just fits the 16-bit
  // result.
  if (ticks > kMaxTransportTicks) return capacity();
  return static_cast<std::uint16_t>(ticks / kTicksPerFrame);
}

bool carries_transport(const PlannedNode& node) noexcept {
  return node.cubic_sync_filter || node.phase_source_law != PhaseSourceLaw::LegacyPoint;
}

}  // namespace

InternalPhaseTicks intrinsic_transport(const PlannedNode& node, std::uint64_t port) noexcept {
  // The phase law decides first and applies to every port; the cubic filter counts only under
  // LegacyPoint.
  switch (node.phase_source_law) {
    case PhaseSourceLaw::Moment20:
      return kMoment20Ticks;
    case PhaseSourceLaw::Reconstructed20:
      return kReconstructed20Ticks;
    case PhaseSourceLaw::LegacyPoint:
      break;
  }
  if (!node.cubic_sync_filter) return 0;
  switch (node.kind.tag()) {
    case NodeKindTag::SyncOscillator:
      return port == 0 ? kTicksPerFrame : 0;
    case NodeKindTag::MultiWaveOscillator:
      return port <= 3 ? kTicksPerFrame : 0;
    default:
      return 0;
  }
}

// An empty result means no wired source, as opposed to a wired source with epoch 0.
// bind_source_transport treats both as 0.
std::optional<InternalPhaseTicks> aligned_input_epoch(const PlannedNode& node,
                                                      std::span<const InternalPhaseTicks> epochs) {
  std::optional<InternalPhaseTicks> aligned;
  const std::size_t inputs = signal_path_inputs(node);
  for (std::size_t slot = 0; slot < inputs; ++slot) {
    for (const TargetTerm& term : node.inputs[slot].sources) {
      const InternalPhaseTicks epoch =
          term.source_slot < epochs.size() ? epochs[term.source_slot] : 0;
      aligned = aligned ? std::max(*aligned, epoch) : epoch;
    }
  }
  return aligned;
}

tl::expected<std::optional<TimingTable>, PatchDocumentError> bind_source_transport(
    std::span<const PlannedNode> nodes, std::uint64_t signal_count, std::size_t output_index) {
  if (std::none_of(nodes.begin(), nodes.end(), carries_transport)) return std::nullopt;

  std::vector<InternalPhaseTicks> intrinsic;
  for (const PlannedNode& node : nodes) {
    for (std::uint64_t port = 0; port < node.output_count; ++port) {
      // Values are appended in node order but read by signal number below, so first_output_signal
      // must run consecutively through the nodes.
      intrinsic.push_back(intrinsic_transport(node, port));
    }
  }
  if (intrinsic.size() != signal_count) {
    return Refusal(PatchDocumentError::invalid_patch(
        "source transport intrinsic count must match declared signals"));
  }

  TimingTable table;
  table.epochs.assign(signal_count, 0);
  // Only source kinds carry intrinsic transport and they line up no input,
  // so every cycle adds nothing and the relaxation settles within n passes.
  for (std::size_t pass = 0;; ++pass) {
    bool changed = false;
    for (const PlannedNode& node : nodes) {
      // Epochs are updated in place, so a node already sees what earlier nodes wrote in this pass.
      // Nodes listed after their sources settle in one pass, and a second confirms it.
      const InternalPhaseTicks aligned = aligned_input_epoch(node, table.epochs).value_or(0);
      for (std::uint64_t port = 0; port < node.output_count; ++port) {
        const std::uint64_t signal = node.first_output_signal + port;
        // The sum is formed in 64 bits so that the test below can see a value too large for 32.
        const std::uint64_t epoch = std::uint64_t{aligned} + intrinsic[signal];
        if (epoch > std::numeric_limits<InternalPhaseTicks>::max()) {
          return transport_error(SourceTransportError{SourceTransportError::Overflow{}});
        }
        if (table.epochs[signal] != epoch) {
          table.epochs[signal] = static_cast<InternalPhaseTicks>(epoch);
          changed = true;
        }
      }
    }
    if (!changed) break;
    // With 3 nodes, passes 0 to 2 may change epochs, but pass 3 must be quiet.
    if (pass >= nodes.size()) {
      return Refusal(PatchDocumentError::invalid_patch("source transport epochs do not converge"));
    }
  }
  for (const InternalPhaseTicks epoch : table.epochs) {
    if (auto frames = whole_frames(epoch); !frames) return Refusal(frames.error());
  }

  constexpr std::uint64_t kNoLine = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> line_of_signal(signal_count, kNoLine);
  std::uint64_t largest_delay = 0;
  table.entries.resize(nodes.size());
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    const PlannedNode& node = nodes[index];
    TimingEntry& entry = table.entries[index];
    const InternalPhaseTicks aligned = aligned_input_epoch(node, table.epochs).value_or(0);
    const std::size_t path_inputs = signal_path_inputs(node);
    entry.inputs.resize(node.inputs.size());
    for (std::size_t slot = 0; slot < node.inputs.size(); ++slot) {
      const InputSlot& input = node.inputs[slot];
      InputAlignment& alignment = entry.inputs[slot];
      alignment.connections.resize(input.sources.size());
      // Slots off the signal path keep default connections, which read directly with no delay.
      if (slot >= path_inputs) continue;
      for (std::size_t term = 0; term < input.sources.size(); ++term) {
        const std::uint64_t signal = input.sources[term].source_slot;
        const InternalPhaseTicks epoch = table.epochs[signal];
        // Guards the unsigned subtraction below, which would wrap if a source were later than the
        // aligned epoch.
        if (aligned < epoch) {
          return transport_error(SourceTransportError{SourceTransportError::InvalidEpochOrder{}});
        }
        // With inputs aligned at 1824, a source at 1792 waits 1 frame and a source at 0 waits 57.
        const std::uint64_t difference = aligned - epoch;
        if (difference == 0) continue;
        if (difference % kTicksPerFrame != 0) return fractional(difference);
        // This limit is 65536 frames, so the delay below fits 16 bits.
        if (difference >= 0x200000) return capacity();
        // A signal gets one line at its first delayed read, and later readers share it with their
        // own delays.
        if (line_of_signal[signal] == kNoLine) {
          line_of_signal[signal] = table.delay_line_count++;
        }
        const auto delay = static_cast<std::uint16_t>(difference / kTicksPerFrame);
        // The offset field holds the line number for now and is scaled once the ring period is
        // known.
        alignment.connections[term] = ConnectionAlignment{line_of_signal[signal], delay};
        ++table.delayed_reads;
        largest_delay = std::max<std::uint64_t>(largest_delay, delay);
      }
      if (input.sources.empty() && input.fallback == PortFallback::NoteGate) {
        // The gate itself has no lateness, so it waits for the full aligned epoch. A node that
        // lines up only input 0 has no wired source in this case and gets 0.
        const auto gate = whole_frames(aligned);
        if (!gate) return Refusal(gate.error());
        alignment.gate_delay_frames = *gate;
        if (*gate != 0) {
          ++table.delayed_reads;
          largest_delay = std::max<std::uint64_t>(largest_delay, *gate);
          table.note_gate_delayed = true;
        }
      }
    }
  }

  // The added one makes the ring longer than the largest delay: 57 gives 64, 64 gives 128, and no
  // delay gives 1.
  table.ring_period = std::bit_ceil(largest_delay + 1);
  // Dividing tests for overflow without causing it, and the zero test protects the division.
  if (table.delay_line_count != 0 &&
      table.ring_period > std::numeric_limits<std::uint64_t>::max() / table.delay_line_count) {
    return capacity();
  }
  table.delayed_signal_storage = table.ring_period * table.delay_line_count;

  for (std::size_t index = 0; index < nodes.size(); ++index) {
    const PlannedNode& node = nodes[index];
    TimingEntry& entry = table.entries[index];
    for (std::uint64_t port = 0; port < node.output_count; ++port) {
      const std::uint64_t signal = node.first_output_signal + port;
      if (line_of_signal[signal] != kNoLine) {
        entry.taps.push_back(TimingTap{signal, line_of_signal[signal] * table.ring_period});
      }
    }
    for (InputAlignment& input : entry.inputs) {
      for (ConnectionAlignment& connection : input.connections) {
        // Must use the same scaling as the taps, or readers would look in another line than the
        // writer fills.
        if (connection.delay_frames != 0) connection.delay_line_offset *= table.ring_period;
      }
    }
  }

  // A delayed gate takes one more line: 2 signal lines and the gate at period 64 need 192 in
  // total, of which 128 are for signals.
  const std::uint64_t lines = table.delay_line_count + (table.note_gate_delayed ? 1 : 0);
  if (lines < table.delay_line_count ||
      (lines != 0 && table.ring_period > std::numeric_limits<std::uint64_t>::max() / lines)) {
    return capacity();
  }
  table.total_storage = lines * table.ring_period;
  table.work_count =
      table.delay_line_count + (table.note_gate_delayed ? 1 : 0) + 1 + table.delayed_reads;

  // output_index must name a node in the list, which cannot be empty here because an empty list
  // returned no table above.
  const PlannedNode& output = nodes[output_index];
  table.output_epoch = output.output_count == 0 ? 0 : table.epochs[output.first_output_signal];
  const auto latency = whole_frames(table.output_epoch);
  if (!latency) return Refusal(latency.error());
  table.output_latency_frames = *latency;
  return table;
}

}  // namespace veltrane::synth
