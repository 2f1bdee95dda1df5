/*
 * Maps a compiled node to the processor that runs it and to the small descriptor that processor is
 * built from. A per-kind table row drives the work: it names the default and alternative
 * processor, says which descriptor field the kind's primary value fills, and lists what the node
 * must supply. The result depends only on the arguments and that table, which lets a stored
 * descriptor be verified by selecting it again.
 */
#include "core/synth/nodes/runtime/records/processor_descriptor.hpp"

#include <variant>

#include "core/synth/kinds/node_kind_info.hpp"
#include "core/synth/nodes/runtime/records/processor_rows.hpp"

namespace veltrane::synth {

namespace {

using storage::StorageLayoutError;

}  // namespace

NodeLaws node_laws(const NodeTraits& node) noexcept {
  return NodeLaws{node.phase_source_law, node.fm_numerics, node.signal_precision,
                  node.parameter_precision};
}

ProcessorKind select_processor_kind(const NodeTraits& node, bool wide_signals) noexcept {
  const NodeProcessorRow& row = node_processor_row(node.kind.tag());
  const AlternativeProcessor& alternative = row.alternative;
  // Wide signals are tested first; the node's own numerics choice matters only if that test fails.
  if (alternative.wide_signals && wide_signals) return alternative.processor;
  // The row stores a pointer to the node member that holds the choice, or null when the kind has
  // none, so the null test has to come first.
  if (alternative.numerics != nullptr && node.*alternative.numerics == NodeNumerics::Binary64) {
    return alternative.processor;
  }
  return row.processor;
}

tl::expected<ProcessorDescriptor, StorageLayoutError> select_processor_descriptor(
    const NodeTraits& node, bool wide_signals, double internal_rate) noexcept {
  const auto shape_error = tl::unexpected(StorageLayoutError::InvalidShape);
  const NodeProcessorRow& row = node_processor_row(node.kind.tag());
  ProcessorDescriptor descriptor;
  descriptor.kind = select_processor_kind(node, wide_signals);
  const std::uint8_t primary = node_kind_primary_field(node.kind);
  switch (row.primary) {
    case PrimaryUse::None:
      break;
    case PrimaryUse::Mode:
      descriptor.mode = primary;
      break;
    case PrimaryUse::Law:
      descriptor.law = primary;
      break;
    case PrimaryUse::CheckedCount:
      // Only this case has its range checked; the plain Count case below takes the value as it is.
      if (!node_kind_info(node.kind.tag()).primary.count_in_range(primary)) return shape_error;
      descriptor.count = primary;
      break;
    case PrimaryUse::Count:
      descriptor.count = primary;
      break;
  }
  // The row's functions run after the switch and so replace a law or mode taken from the primary
  // value.
  if (row.law != nullptr) descriptor.law = row.law(node);
  if (row.mode != nullptr) descriptor.mode = row.mode(node);

  const ProcessorNeeds& needs = row.needs;
  if (needs.refused_phase_law == node.phase_source_law) return shape_error;
  if (needs.asset_bank) {
    if (!node.uses_asset_bank) return shape_error;
    descriptor.resource = node.bank_index;
  }
  if (needs.comb_layout) {
    // The payload must really be a comb: std::get throws otherwise, and in a noexcept function
    // that ends the program. Only comb rows may ask for this layout.
    const auto& comb = std::get<NodeKind::CombResonator>(node.kind.payload);
    auto layout = comb_resonator_delay_capacity(internal_rate, comb.minimum_frequency_hz);
    if (!layout) return shape_error;
    descriptor.comb = *layout;
  }
  // Comes last because it overwrites any mode set above, while a count set by the switch is kept.
  if (descriptor.kind == ProcessorKind::WideValue) {
    // The wide form keeps the node kind and its channel count.
    descriptor.mode = node.kind.number();
  }
  return descriptor;
}

}  // namespace veltrane::synth
