/*
 * Builds, copies, resets and steps the per-node record that joins control smoothers, processor
 * state and an optional modulation overlay. Building starts from a planned storage row and first
 * proves that the row still describes the compiled node, then fills the three parts from the same
 * authored values. The event and dispatch functions hand the processor a view of the record's own
 * control values, so the controls have to be settled before the state is called. The modulation
 * plans are built separately, one per node, and passed back in when records are built.
 */
#include "core/synth/nodes/runtime/records/node_record.hpp"

#include <variant>
#include <vector>

#include "core/base/internal_error.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/nodes/modulation/compiled/compiled_modulation_plan.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/state_tables.hpp"

namespace veltrane::synth {

namespace {

// Derives the descriptor a second time from the node and compares it whole with the planned one.
// The rate takes part in the comb delay layout, so a row planned at a different rate can fail here
// even when the node is unchanged.
void check_row(const ExecutableNode& node, const Program& program, float rate,
               const NodeStorageRow& row) {
  auto compiled =
      select_processor_descriptor(node, program.wide_signals(), static_cast<double>(rate));
  // The has_value test comes first because the later operands dereference the result.
  base::ensure(
      compiled.has_value() && compiled->kind == row.processor.kind && *compiled == row.processor,
      kNodeStorageKindText);
  const NodeLaws laws = node_laws(node);
  base::ensure(laws.phase_source == row.laws.phase_source, kNodeStorageSourceLawText);
  base::ensure(laws.fm_arithmetic == row.laws.fm_arithmetic, kNodeStorageFmLawText);
  base::ensure(laws.signal == row.laws.signal, kNodeStorageSignalLawText);
  base::ensure(laws.parameter == row.laws.parameter, kNodeStorageParameterLawText);
}

}  // namespace

NodeRuntimeRecord build_persistent_node_state(const NodeRecordInputs& inputs,
                                              const NodeStorageRow& row) {
  const Program& program = *inputs.program;
  const ExecutableNode& node = program.nodes()[inputs.node_index];
  check_row(node, program, inputs.rate, row);

  // The processor state reads binary32 values; the controls take the
  // authored ones unchanged.
  std::vector<float> narrowed;
  // These are views, not copies: for binary64 input the first one points into the local vector
  // above, which has to stay alive until the processor state is built.
  std::span<const float> binary32;
  std::span<const double> binary64;
  if (const auto* wide = std::get_if<std::span<const double>>(&inputs.authored)) {
    binary64 = *wide;
    narrowed.reserve(wide->size());
    for (double value : *wide) narrowed.push_back(static_cast<float>(value));
    // Taken after the last push_back, since a reallocation during the loop would leave the span
    // dangling.
    binary32 = narrowed;
  } else {
    binary32 = std::get<std::span<const float>>(inputs.authored);
  }

  StateBuildContext context;
  context.descriptor = &row.processor;
  context.node = &node;
  context.program = &program;
  context.node_index = inputs.node_index;
  context.rate = static_cast<double>(inputs.rate);
  context.controls = binary32;
  // At most one authored span is filled, which tells the state builder the precision the values
  // were written in. With binary64 input this one stays empty while the narrowed values still
  // arrive through the controls field; a node without parameters leaves both empty.
  context.authored_binary32 = binary64.empty() ? binary32 : std::span<const float>();
  context.authored_binary64 = binary64;
  context.seed = inputs.seed;
  context.connected = inputs.connected;
  context.resources = inputs.resources;

  NodeRuntimeRecord record;
  record.state = build_processor_state(context);
  record.controls = build_control_recurrence(node.kind, inputs.rate, inputs.authored, row.controls);
  // A modulated row needs a plan, while an unmodulated row accepts either null or an empty plan.
  // The empty case has to pass because the program-wide plan list has an entry for every node.
  if (row.modulation.modulated) {
    if (inputs.modulation_plan == nullptr) base::internal_error(kModulationStorageTopology);
    record.modulation = build_effective_overlay(*inputs.modulation_plan, row.modulation,
                                                parameter_catalog_for_node(node.kind), inputs.rate);
  } else if (inputs.modulation_plan != nullptr && !inputs.modulation_plan->empty()) {
    base::internal_error(kModulationStorageTopology);
  }
  return record;
}

void copy_checkpoint_node_state(NodeRuntimeRecord& to, const NodeRuntimeRecord& from) {
  control_recurrence_copy_from(to.controls, from.controls);
  // Both overlays are dereferenced below, so presence has to match in both directions, not just in
  // the source.
  if (to.modulation.has_value() != from.modulation.has_value()) {
    base::internal_error(kCheckpointConstructionShape);
  }
  if (to.modulation) effective_overlay_copy_from(*to.modulation, *from.modulation);
  copy_processor_state(to.state, from.state);
}

void copy_checkpoint_node_records(std::span<NodeRuntimeRecord> to,
                                  std::span<const NodeRuntimeRecord> from) {
  // With 8 destination and 6 source records, records 0 to 5 are copied and 6 and 7 keep their
  // contents.
  const std::size_t count = to.size() < from.size() ? to.size() : from.size();
  for (std::size_t i = 0; i < count; ++i) copy_checkpoint_node_state(to[i], from[i]);
}

void reset_node_record(NodeRuntimeRecord& record, NodeEventContext context) {
  if (record.modulation) record.modulation->applied = false;
  control_recurrence_snap_to_targets(record.controls);
  // The context is a by-value copy, so filling it leaves the caller's untouched. The snap has
  // already run, so the state resets against target values rather than half-smoothed ones.
  context.controls = &record.controls;
  context.values = record.controls.values.span();
  reset_processor_state(record.state, context);
}

void start_note_node_record(NodeRuntimeRecord& record, NodeEventContext context) {
  // Has to precede the state restart, which would otherwise read values with the previous
  // modulation still in them. Unlike a reset, this leaves the smoothers where they are.
  if (record.modulation) control_recurrence_remove_overlay(record.controls, *record.modulation);
  context.controls = &record.controls;
  context.values = record.controls.values.span();
  start_note_processor_state(record.state, context);
}

// Packs views of the record and the address of the frame into one argument block, so nothing is
// copied and the block is valid only during this call.
void dispatch_node_processor_f32(NodeRuntimeRecord& record, std::span<const float> inputs,
                                 bool controls_refreshed, const VoiceFrameInputs& frame,
                                 std::uint8_t clocked, float rate, std::span<float> outputs) {
  KernelArgs args;
  args.inputs = inputs;
  args.controls = record.controls.values.span();
  args.outputs = outputs;
  args.frame = &frame;
  args.rate = rate;
  args.clocked = clocked;
  args.controls_refreshed = controls_refreshed;
  args.modulated = record.modulation.has_value();
  dispatch_processor_f32(record.state, args);
}

// Fills the argument block field by field as the function above does and differs only in the
// dispatch entry it calls; a new kernel argument has to be set in both.
void dispatch_admitted_node_processor_f32(NodeRuntimeRecord& record, std::span<const float> inputs,
                                          bool controls_refreshed, const VoiceFrameInputs& frame,
                                          std::uint8_t clocked, float rate,
                                          std::span<float> outputs) {
  KernelArgs args;
  args.inputs = inputs;
  args.controls = record.controls.values.span();
  args.outputs = outputs;
  args.frame = &frame;
  args.rate = rate;
  args.clocked = clocked;
  args.controls_refreshed = controls_refreshed;
  args.modulated = record.modulation.has_value();
  dispatch_admitted_processor_f32(record.state, args);
}

tl::expected<storage::StorageSize, storage::StorageLayoutError> program_modulation_plans_storage(
    const Program& program) {
  tl::expected<storage::StorageSize, storage::StorageLayoutError> total = storage::StorageSize{};
  // The outer array is charged only when there are nodes; each node's own plan storage is then
  // added on top.
  if (program.node_count() != 0) {
    total = storage::StorageSize{program.node_count() * sizeof(ModulationPlan), 1};
  }
  for (const ExecutableNode& node : program.nodes()) {
    // Once an addition has failed, total holds the error and must not be dereferenced again, so
    // the loop stops and returns it.
    if (!total) break;
    total = storage::checked_add(*total, compiled_modulation_plan_storage(node.modulation));
  }
  return total;
}

storage::ExactArray<ModulationPlan> build_program_modulation_plans(const Program& program) {
  // The result keeps program node order, so the plan at a node's index is the one to pass when
  // that node's record is built.
  return storage::fill_exact<ModulationPlan>(
      program.node_count(), storage::indexed(program.nodes()),
      [](const ExecutableNode& node) { return modulation_plan_from_compiled(node.modulation); });
}

}  // namespace veltrane::synth
