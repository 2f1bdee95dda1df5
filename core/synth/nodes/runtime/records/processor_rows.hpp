// How each node kind runs: one constant row per node kind, in kind-number
// order, naming the processor a node of the kind runs, the processor it runs
// instead under binary64 numerics or binary64 graph signals, its precision
// class, and where the bytes of its processor descriptor come from, built from
// the kind's descriptor (core/synth/kinds/node_kind_list.hpp). Processor
// selection, descriptor checks and the precision profile read the row.
//
// Rows are static data: reading them allocates nothing and may happen on the
// audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/synth/compile/planned_node.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/node_kind_descriptor.hpp"
#include "core/synth/nodes/runtime/processor_kind.hpp"

namespace veltrane::synth {

// The precision classes a kind may belong to (see `node_precision_kind_class`).
inline constexpr std::uint8_t kPrecisionClassCount = 12;

// Reads one descriptor byte from a node; the row's kind guarantees the
// payload alternative it reads.
using DescriptorByte = std::uint8_t (*)(const NodeTraits& node) noexcept;

// What a node of the kind needs before a processor can be built for it.
struct ProcessorNeeds {
  // The node names an asset; its bank position becomes the resource.
  bool asset_bank = false;
  // A comb delay layout at the internal rate.
  bool comb_layout = false;
  // The phase source law the kind cannot read.
  std::optional<PhaseSourceLaw> refused_phase_law;
};

// The processor a node runs instead of its kind's own: under the program's
// binary64 graph signals, or when the node's `numerics` choice is binary64.
struct AlternativeProcessor {
  bool wide_signals = false;
  NodeNumerics NodeTraits::*numerics = nullptr;
  ProcessorKind processor = ProcessorKind::Utility;
};

struct NodeProcessorRow {
  NodeKindTag tag = NodeKindTag::Performance;
  ProcessorKind processor = ProcessorKind::Utility;
  AlternativeProcessor alternative = {};
  // The kind's precision class, below `kPrecisionClassCount`.
  std::uint8_t precision_class = 0;
  PrimaryUse primary = PrimaryUse::None;
  // Bytes beyond the primary one; null leaves the byte 0.
  DescriptorByte law = nullptr;
  DescriptorByte mode = nullptr;
  ProcessorNeeds needs = {};
};

extern const std::array<NodeProcessorRow, kNodeKindCount> kNodeProcessorRows;

// The row of `tag`, which must name a kind.
inline const NodeProcessorRow& node_processor_row(NodeKindTag tag) noexcept {
  return kNodeProcessorRows[static_cast<std::size_t>(tag)];
}

}  // namespace veltrane::synth
