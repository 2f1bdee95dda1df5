/*
 * Dispatches each operation on a processor state to the binding of its kind, after the checks that
 * must hold first. Construction validates comb and utility nodes before the binding runs, copying
 * demands two real states of one kind, and reset and note start skip records that hold no state.
 * The storage function accounts for what construction allocates, so the two must stay in step.
 */
#include "core/synth/nodes/runtime/records/state_tables.hpp"

#include <optional>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/nodes/runtime/dispatch/kind_visit.hpp"
#include "core/synth/nodes/runtime/records/processor_rows.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"

namespace veltrane::synth {

namespace {

// Nullopt means that the kind has no text of its own and the caller falls back to the general one.
std::optional<std::string_view> law_specific_copy_text(ProcessorKind kind) noexcept {
  switch (kind) {
    case ProcessorKind::NativeFmOperator:
      return kCheckpointNativeFmText;
    case ProcessorKind::PreciseLadderFilter:
    case ProcessorKind::PreciseStateVariableFilter:
      return kCheckpointFilterLawText;
    case ProcessorKind::WideValue:
      return kCheckpointSignalPrecisionText;
    case ProcessorKind::NativeFunctionGenerator:
      return kCheckpointFunctionLawText;
    default:
      return std::nullopt;
  }
}

void check_comb_layout(const StateBuildContext& context) {
  const auto& comb = context.descriptor->comb;
  const CombLayout* prepared = context.resources == nullptr
                                   ? nullptr
                                   : prepared_comb_layout(*context.resources, context.node_index);
  // A descriptor without a layout, a node without a prepared one and two unequal layouts all fail
  // alike; a null resources pointer counts as no prepared layout.
  if (!comb || prepared == nullptr || !(*prepared == *comb)) {
    base::internal_error(kPreparedCombLayoutText);
  }
}

bool is_utility_node(const ExecutableNode& node) noexcept {
  return node_processor_row(node.kind.tag()).processor == ProcessorKind::Utility;
}

}  // namespace

void check_resource_index(std::size_t index, std::size_t length) {
  base::check_index(index, length);
}

ProcessorState build_processor_state(const StateBuildContext& context) {
  const ProcessorDescriptor& descriptor = *context.descriptor;
  if (descriptor.kind == ProcessorKind::CombResonator) check_comb_layout(context);
  // The null test comes first because is_utility_node reads the node.
  if (descriptor.kind == ProcessorKind::Utility &&
      (context.node == nullptr || !is_utility_node(*context.node))) {
    base::internal_error(kOrdinaryUtilityText);
  }
  return visit_processor_kind(descriptor.kind, [&](auto k) -> ProcessorState {
    constexpr ProcessorKind kKind = decltype(k)::value;
    return ProcessorStateAccess::make<kKind>(ProcessorBinding<kKind>::build(context),
                                             descriptor.law);
  });
}

void copy_processor_state(ProcessorState& to, const ProcessorState& from) {
  if (!to.holds_state() || !from.holds_state() || to.kind() != from.kind()) {
    // The source's text wins over the target's. Copying a Utility state into a WideValue one finds
    // no text for the source and so reports signal precision; a Utility state copied into an empty
    // record ends at the node kind text. Placeholders are not empty, so their kind is still looked
    // up.
    if (!from.empty()) {
      if (auto text = law_specific_copy_text(from.kind())) base::internal_error(*text);
    }
    if (!to.empty()) {
      if (auto text = law_specific_copy_text(to.kind())) base::internal_error(*text);
    }
    base::internal_error(kCheckpointNodeKindText);
  }
  visit_processor_kind(from.kind(), [&](auto k) {
    constexpr ProcessorKind kKind = decltype(k)::value;
    ProcessorBinding<kKind>::copy(ProcessorStateAccess::get<kKind>(to),
                                  ProcessorStateAccess::get<kKind>(from));
  });
}

void reset_processor_state(ProcessorState& state, const NodeEventContext& context) {
  // An empty record or a placeholder has no object behind its pointer for the binding to work on.
  if (!state.holds_state()) return;
  visit_processor_kind(state.kind(), [&](auto k) {
    constexpr ProcessorKind kKind = decltype(k)::value;
    ProcessorBinding<kKind>::reset(ProcessorStateAccess::get<kKind>(state), context);
  });
}

void start_note_processor_state(ProcessorState& state, const NodeEventContext& context) {
  if (!state.holds_state()) return;
  visit_processor_kind(state.kind(), [&](auto k) {
    constexpr ProcessorKind kKind = decltype(k)::value;
    ProcessorBinding<kKind>::start_note(ProcessorStateAccess::get<kKind>(state), context);
  });
}

tl::expected<storage::StorageSize, storage::StorageLayoutError> processor_state_storage(
    const StateShape& shape) {
  using Result = tl::expected<storage::StorageSize, storage::StorageLayoutError>;
  return visit_processor_kind(shape.descriptor->kind, [&](auto k) -> Result {
    constexpr ProcessorKind kKind = decltype(k)::value;
    using Binding = ProcessorBinding<kKind>;
    // A 200-byte state counts as 200 bytes and one allocation; a 48-byte one that meets the inline
    // rules counts as nothing. What the state itself owns is added in both cases.
    const auto record = processor_state_record_storage<typename Binding::State>();
    return storage::checked_add(record, Binding::owned_storage(shape));
  });
}

}  // namespace veltrane::synth
