// Source transport timing: some sources deliver their signal a fixed number
// of frames late (reconstructed phase laws, the cubic sync filter). Where a
// late signal meets one that is not late on a signal path, the earlier one is
// delayed by whole frames. This plans every signal's lateness (its epoch),
// the delay of every connection, the delay lines that hold delayed signals
// and the program's output latency. Control side only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/compile/planned_node.hpp"
#include "core/synth/patch/patch_document_error.hpp"

namespace veltrane::synth {

// Time in ticks of 1/32 frame.
using InternalPhaseTicks = std::uint32_t;
inline constexpr InternalPhaseTicks kTicksPerFrame = 32;
// The whole-frame runtime delays by at most 65535 frames.
inline constexpr InternalPhaseTicks kMaxTransportTicks = 0x1FFFFF;
inline constexpr InternalPhaseTicks kReconstructed20Ticks = 1792;
inline constexpr InternalPhaseTicks kMoment20Ticks = 1824;

// How one source term of an input is read: from its signal directly (delay
// 0) or from the delay line at `delay_line_offset`, `delay_frames` back.
struct ConnectionAlignment {
  std::uint64_t delay_line_offset = 0;
  std::uint16_t delay_frames = 0;
  friend bool operator==(const ConnectionAlignment&, const ConnectionAlignment&) = default;
};

// A node output that is written into a delay line.
struct TimingTap {
  std::uint64_t signal = 0;
  std::uint64_t delay_line_offset = 0;
  friend bool operator==(const TimingTap&, const TimingTap&) = default;
};

struct InputAlignment {
  // One per source term of the input slot, in the slot's order.
  std::vector<ConnectionAlignment> connections;
  // Frames by which an unwired note-gate input reads the gate late.
  std::uint16_t gate_delay_frames = 0;
  friend bool operator==(const InputAlignment&, const InputAlignment&) = default;
};

struct TimingEntry {
  // One per input slot of the node.
  std::vector<InputAlignment> inputs;
  // The node's delayed outputs, in ascending signal order.
  std::vector<TimingTap> taps;
  friend bool operator==(const TimingEntry&, const TimingEntry&) = default;
};

struct TimingTable {
  // One per planned node, in planned-node order.
  std::vector<TimingEntry> entries;
  // One per signal, in signal order.
  std::vector<InternalPhaseTicks> epochs;
  // Length of every delay line in frames: a power of two above the largest
  // delay.
  std::uint64_t ring_period = 1;
  std::uint64_t delay_line_count = 0;
  // ring_period × delay lines.
  std::uint64_t delayed_signal_storage = 0;
  // ring_period × (delay lines + 1 when the note gate is delayed).
  std::uint64_t total_storage = 0;
  bool note_gate_delayed = false;
  std::uint64_t delayed_reads = 0;
  // Delay lines + gate flag + 1 + delayed reads.
  std::uint64_t work_count = 0;
  InternalPhaseTicks output_epoch = 0;
  std::uint16_t output_latency_frames = 0;
  friend bool operator==(const TimingTable&, const TimingTable&) = default;
};

// The table, or none when no node carries intrinsic transport.
tl::expected<std::optional<TimingTable>, PatchDocumentError> bind_source_transport(
    std::span<const PlannedNode> nodes, std::uint64_t signal_count, std::size_t output_index);

// The largest epoch among the sources wired to the node's signal-path
// inputs, or none when none is wired.
std::optional<InternalPhaseTicks> aligned_input_epoch(const PlannedNode& node,
                                                      std::span<const InternalPhaseTicks> epochs);

// The lateness a node adds to its output `port`.
InternalPhaseTicks intrinsic_transport(const PlannedNode& node, std::uint64_t port) noexcept;

}  // namespace veltrane::synth
