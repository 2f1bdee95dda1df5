// The node rows of a voice's storage plan: for each program node, its
// processor descriptor and laws, the storage of its kind-specific state, its
// control-state layout, its modulation storage and its running offset in the
// voice. Sized from the real state types with the same functions that
// construction allocates through, so plan and voice agree exactly.
//
// A node is marked wide (compensated smoothers) when the program's targets
// are binary64 and its numeric profile holds binary64 parameters; it has
// binary64 control slots when its parameter law is binary64 and the profile
// holds binary64 parameters. Planning allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "core/storage/storage_size.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/modulation/effective_overlay.hpp"
#include "core/synth/nodes/runtime/records/processor_descriptor.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kMaxStorageRows = 128;
inline constexpr std::string_view kCompiledNodeStorageRowText = "compiled node storage row";

struct NodeStorageRow {
  ProcessorDescriptor processor;
  NodeLaws laws;
  // The build holds this kind's kernel; rows of missing kinds size no state.
  bool kind_present = false;
  // Compensated smoothers.
  bool wide = false;
  // Kind-specific state outside the node record.
  storage::StorageSize state;
  std::uint64_t parameter_count = 0;
  ControlStorageRow controls;
  storage::StorageSize control_storage;
  ModulationStorageRow modulation;
  storage::StorageSize modulation_storage;
  // state + control storage + modulation storage.
  storage::StorageSize total;
  // What the voice's nodes before this one take.
  storage::StorageSize offset;
};

// The modulation row of a compiled node's plan.
ModulationStorageRow compiled_modulation_storage_row(const NodeModulationPlan& plan,
                                                     bool wide_parameters) noexcept;

// The row of one node at the voice's internal rate, with offset 0. A node
// whose processor descriptor fails its shape checks, whose parameter count
// is not its catalogue's, or that is marked wide without precise controls
// and binary64 parameters is `InvalidShape`; a sum beyond 64 bits is
// `CapacityOverflow`.
tl::expected<NodeStorageRow, storage::StorageLayoutError> plan_node_storage_row(
    const Program& program, std::size_t node_index, float internal_rate);

struct NodeStorageRows {
  std::array<std::optional<NodeStorageRow>, kMaxStorageRows> rows{};
  std::size_t node_count = 0;
  // Every row's total.
  storage::StorageSize total;
};

// Every node's row in node order with running offsets from `start`; more
// than 128 nodes is `InvalidShape`.
tl::expected<NodeStorageRows, storage::StorageLayoutError> plan_node_storage_rows(
    const Program& program, float internal_rate, storage::StorageSize start = {});

// A copy of row `index`; an index of 128 or more is a bounds failure, an
// absent row "compiled node storage row".
NodeStorageRow node_storage_row(const NodeStorageRows& rows, std::size_t index);

// The first node's processor kind that the node runtime cannot prepare, in
// node order, or none. Those are the nodes whose node resources it does not
// make (a phase source law other than legacy point) and the wavetable kind
// while the program holds mixture geometries.
std::optional<ProcessorKind> first_missing_processor_kind(const Program& program) noexcept;
bool program_processor_kinds_exist(const Program& program) noexcept;

}  // namespace veltrane::synth
