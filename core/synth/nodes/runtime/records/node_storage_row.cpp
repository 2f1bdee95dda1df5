/*
 * Sizes the storage of each node in a voice before anything is built. One node's row is planned by
 * choosing its processor, fixing the precision of its controls, and summing state, control and
 * modulation storage. The whole-program pass then chains those rows into running offsets, stopping
 * at the first error. The lookups at the end read a finished table or test whether the processors
 * a program needs exist.
 */
#include "core/synth/nodes/runtime/records/node_storage_row.hpp"

#include <variant>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/precision/node_precision.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"

namespace veltrane::synth {

namespace {

using storage::StorageLayoutError;
using storage::StorageSize;

// The list holds either precision, and the generic lambda counts both alike.
std::size_t parameter_count(const CompiledParameterValues& values) noexcept {
  return std::visit([](const auto& list) { return list.size(); }, values);
}

}  // namespace

ModulationStorageRow compiled_modulation_storage_row(const NodeModulationPlan& plan,
                                                     bool wide_parameters) noexcept {
  ModulationStorageRow row;
  // Sparse targets and the descriptors inside each dense run count equally: 2 sparse targets with
  // runs of 3 and 4 give 9.
  std::uint64_t targets = plan.targets.sparse.size();
  for (const CompiledDenseRun& run : plan.targets.dense_runs) targets += run.descriptors.size();
  row.target_count = targets;
  row.expression_count = plan.descriptors.size();
  row.modulated = row.target_count != 0 || row.expression_count != 0;
  row.expression_scratch = modulation_wants_scratch(row.expression_count, row.target_count);
  row.wide_parameters = wide_parameters;
  row.native_mapping = plan.targets.mapping_precision == NumericPrecision::Binary64;
  return row;
}

tl::expected<NodeStorageRow, StorageLayoutError> plan_node_storage_row(const Program& program,
                                                                       std::size_t node_index,
                                                                       float internal_rate) {
  const auto shape_error = tl::unexpected(StorageLayoutError::InvalidShape);
  // Has to come before the node is indexed on the next line.
  if (node_index >= program.node_count()) return shape_error;
  const ExecutableNode& node = program.nodes()[node_index];

  NodeStorageRow row;
  auto descriptor =
      select_processor_descriptor(node, program.wide_signals(), static_cast<double>(internal_rate));
  if (!descriptor) return tl::unexpected(descriptor.error());
  row.processor = *descriptor;
  row.laws = node_laws(node);
  row.kind_present = processor_kind_exists(row.processor.kind);

  const std::size_t count = parameter_count(node.parameter_values);
  // Values are matched to the catalogue by position, so a count that differs in either direction
  // is rejected.
  if (parameter_catalog_for_node(node.kind).size() != count) return shape_error;
  if (count > kMaximumSmoothers) return shape_error;
  row.parameter_count = count;

  const bool binary64_parameters = node_kind_precision_class(node).binary64_parameters != 0;
  row.wide = program.wide_parameters() && binary64_parameters;
  // A binary64 parameter law keeps every control in binary64, also where
  // the kind's processor takes its binary32 copy.
  const bool wide_slots = node.parameter_precision == NumericPrecision::Binary64;
  // Compensated smoothers are accepted only where the program uses the compensated sum and the
  // node keeps binary64 slots; a wide row lacking either is refused instead of being downgraded.
  if (row.wide && (!program.compensated_sum() || !wide_slots)) return shape_error;

  // Wide is tested first because such a row also satisfies the second condition. A node that is
  // not wide in a compensated-sum program therefore gets Binary64 smoothers.
  row.controls.precision = row.wide                    ? SmootherPrecision::Compensated
                           : program.compensated_sum() ? SmootherPrecision::Binary64
                                                       : SmootherPrecision::Binary32;
  row.controls.smoother_count = count;
  row.controls.value_count = count;
  row.controls.wide_slots = wide_slots;
  row.controls.wide_slot_count = wide_slots ? count : 0;
  row.controls.extra_active_words = control_activity_words(count);
  row.control_storage = control_recurrence_storage(row.controls);

  // The overlay follows the slot precision, not the wide flag, so a node with binary64 slots but
  // ordinary smoothers still gets a binary64 overlay.
  row.modulation = compiled_modulation_storage_row(node.modulation, wide_slots);
  row.modulation_storage = effective_overlay_storage(row.modulation);

  // A kind without a kernel keeps a zero state size, yet its row still succeeds and counts
  // controls and modulation. Callers have to look at kind_present to notice.
  if (row.kind_present) {
    const StateShape shape{&row.processor, &node, static_cast<double>(internal_rate), count};
    auto state = processor_state_storage(shape);
    if (!state) return tl::unexpected(state.error());
    row.state = *state;
  }
  // Each sum is tested before it is dereferenced, so an overflow in the first addition skips the
  // second and is reported below.
  auto total = storage::checked_add(row.state, row.control_storage);
  if (total) total = storage::checked_add(*total, row.modulation_storage);
  if (!total) return tl::unexpected(total.error());
  row.total = *total;
  return row;
}

tl::expected<NodeStorageRows, StorageLayoutError> plan_node_storage_rows(const Program& program,
                                                                         float internal_rate,
                                                                         StorageSize start) {
  // The table is a fixed array, so the limit is checked before the loop writes by node index;
  // exactly 128 nodes still fit.
  if (program.node_count() > kMaxStorageRows) {
    return tl::unexpected(StorageLayoutError::InvalidShape);
  }
  NodeStorageRows rows;
  rows.node_count = program.node_count();
  StorageSize offset = start;
  for (std::size_t i = 0; i < rows.node_count; ++i) {
    auto row = plan_node_storage_row(program, i, internal_rate);
    if (!row) return tl::unexpected(row.error());
    // The offset is stored before this row's size is added. Counting bytes only, a start of 16 and
    // totals of 100 and 40 give offsets 16 and 116, while rows.total ends at 140 because it leaves
    // the start out.
    row->offset = offset;
    auto next = storage::checked_add(offset, row->total);
    if (!next) return tl::unexpected(next.error());
    auto total = storage::checked_add(rows.total, row->total);
    if (!total) return tl::unexpected(total.error());
    offset = *next;
    rows.total = *total;
    rows.rows[i] = *row;
  }
  return rows;
}

NodeStorageRow node_storage_row(const NodeStorageRows& rows, std::size_t index) {
  base::check_index(index, kMaxStorageRows);
  // An index from node_count up to 127 passes the bounds check but finds an empty slot, which is
  // caught here before the dereference.
  if (!rows.rows[index]) base::internal_error(kCompiledNodeStorageRowText);
  return *rows.rows[index];
}

std::optional<ProcessorKind> first_missing_processor_kind(const Program& program) noexcept {
  for (const ExecutableNode& node : program.nodes()) {
    // Uses the same selection as the descriptor, so a node routed to an alternative processor is
    // tested for that one and not for its default.
    const ProcessorKind kind = select_processor_kind(node, program.wide_signals());
    if (!processor_kind_exists(kind)) return kind;
  }
  return std::nullopt;
}

bool program_processor_kinds_exist(const Program& program) noexcept {
  return !first_missing_processor_kind(program).has_value();
}

}  // namespace veltrane::synth
