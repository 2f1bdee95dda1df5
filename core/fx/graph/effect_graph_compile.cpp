/*
 * Turns a validated effect document into a compiled graph for one sample rate, and answers latency
 * and storage queries without compiling. Validation yields the graph, the graph yields the latency
 * plan, and the plan yields the storage for compensation. Each node's layout and histories then
 * come from its kind's descriptor, and their bytes are added to the compensation under one shared
 * limit. Failures at any step return as an EffectGraphError, and no partly compiled graph is
 * handed out.
 */
#include "core/fx/graph/effect_graph_compile.hpp"

#include <array>
#include <cstddef>
#include <utility>
#include <variant>

#include "core/fx/kinds/effect_kind_list.hpp"

namespace veltrane::fx {
namespace {

using Layout = EffectProcessorLayoutKind;
using storage::StorageLayoutError;
using storage::StorageSize;

EffectGraphError storage_error(StorageLayoutError error) {
  return EffectGraphError::storage(error);
}

// Pairs what the processor needs to be set up with the size of the memory it keeps; only the size
// counts towards the history limit.
struct NodeStorage {
  EffectProcessorLayout layout;
  StorageSize histories;
};

// A delay unit's plan, its lines being its histories.
EffectResult<NodeStorage> with_delay_lines(
    Layout kind, float rate, tl::expected<DelayLayout, StorageLayoutError> (*plan)(double),
    std::uint64_t copies = 1) {
  auto lines = plan(rate);
  if (!lines) return tl::unexpected(storage_error(lines.error()));
  StorageSize histories;
  // Adds the same lines once per copy: a plan of 1000 bytes with two copies counts 2000. The
  // layout still describes a single copy, so the multiple shows up only in histories.
  for (std::uint64_t i = 0; i < copies; ++i) {
    auto next = storage::checked_add(histories, lines->storage());
    if (!next) return tl::unexpected(storage_error(next.error()));
    histories = *next;
  }
  NodeStorage out;
  out.layout.kind = kind;
  out.layout.sample_rate = rate;
  out.layout.delay_lines = std::move(*lines);
  out.histories = histories;
  return out;
}

using OwnPlan = EffectPlanResult (*)(const EffectKindPayload&, float, EffectProcessorLayout&);

// The plan of the kind at `kIndex` from the node's settings, where the kind
// has a plan of its own.
template <std::size_t kIndex>
constexpr OwnPlan own_plan_of() {
  constexpr auto kKind = static_cast<EffectKindId>(kIndex);
  // The constexpr branch keeps EffectKindOwnPlan from being instantiated for kinds that define
  // none. The lambda captures nothing, so it converts to a plain function pointer that fits the
  // table.
  if constexpr (kEffectKindDescriptors[kIndex].plan.form == EffectPlanForm::Own) {
    return [](const EffectKindPayload& payload, float rate, EffectProcessorLayout& layout) {
      return EffectKindOwnPlan<kKind>::plan(std::get<kIndex>(payload), rate, layout);
    };
  } else {
    return nullptr;
  }
}

template <std::size_t... kIndex>
constexpr std::array<OwnPlan, kEffectKindCount> own_plans(std::index_sequence<kIndex...>) {
  return {own_plan_of<kIndex>()...};
}

// By kind id: the plans of the kinds' own, none for the other forms.
constexpr std::array<OwnPlan, kEffectKindCount> kOwnPlans =
    own_plans(std::make_index_sequence<kEffectKindCount>{});

// The processor's layout and history storage at a supported rate.
EffectResult<NodeStorage> node_storage(const EffectNodeSpec& node, float rate) {
  const EffectKindId kind = node.kind.id();
  const EffectKindDescriptor& descriptor = kEffectKindDescriptors[static_cast<std::size_t>(kind)];
  NodeStorage out;
  out.layout.sample_rate = rate;
  out.layout.kind = descriptor.processor;
  // None and RateOnly leave histories at zero: such a node carries just its processor kind and
  // rate, and adds nothing to the total.
  switch (descriptor.plan.form) {
    case EffectPlanForm::None:
    case EffectPlanForm::RateOnly:
      return out;
    case EffectPlanForm::DelayLines:
      return with_delay_lines(descriptor.processor, rate, descriptor.plan.delay_lines,
                              descriptor.plan.copies);
    case EffectPlanForm::Own:
      break;
  }
  // Only the Own form gets this far, so the entry is not null. The table index comes from the
  // payload itself, so the std::get inside the plan finds the alternative it expects.
  auto histories = kOwnPlans[static_cast<std::size_t>(kind)](node.kind.payload, rate, out.layout);
  if (!histories) return tl::unexpected(storage_error(histories.error()));
  out.histories = *histories;
  return out;
}

}  // namespace

EffectResult<std::uint64_t> check_effect_history_limit(const EffectDocument& document,
                                                       float sample_rate,
                                                       std::uint64_t compensation_bytes) {
  if (!effect_sample_rate_supported(sample_rate)) {
    return tl::unexpected(EffectGraphError::invalid_sample_rate());
  }
  std::uint64_t total = compensation_bytes;
  // Must come before the loop: the remaining room is an unsigned subtraction, and a total above
  // the limit would wrap to a huge number and let nodes through.
  if (total > kMaxEffectHistoryBytes) return tl::unexpected(EffectGraphError::too_large());
  for (const EffectNodeSpec& node : document.nodes) {
    auto storage = node_storage(node, sample_rate);
    if (!storage) return tl::unexpected(std::move(storage.error()));
    // Both sides stay within 64 MiB plus one node's histories, so the test
    // before the addition cannot overflow.
    if (storage->histories.bytes > kMaxEffectHistoryBytes - total) {
      return tl::unexpected(EffectGraphError::too_large());
    }
    total += storage->histories.bytes;
  }
  // The total includes the compensation bytes passed in, not just the nodes' histories.
  return total;
}

// Takes no sample rate, since the latency plan is drawn from the document and its graph alone.
EffectResult<std::uint64_t> effect_document_output_latency(const EffectDocument& document) {
  auto graph = validate_effect_graph_document(document);
  if (!graph) return tl::unexpected(std::move(graph.error()));
  return plan_effect_latency(document, *graph).output_latency;
}

// The rate is tested last, inside check_effect_history_limit, so a document with both an invalid
// graph and an unsupported rate reports the graph error.
EffectResult<std::uint64_t> effect_document_storage_bytes(const EffectDocument& document,
                                                          float sample_rate) {
  auto graph = validate_effect_graph_document(document);
  if (!graph) return tl::unexpected(std::move(graph.error()));
  const EffectLatencyPlan plan = plan_effect_latency(document, *graph);
  auto compensation = compensation_storage_bytes(plan);
  if (!compensation) return tl::unexpected(storage_error(compensation.error()));
  return check_effect_history_limit(document, sample_rate, *compensation);
}

EffectResult<CompiledEffectGraph> compile_effect_graph(const EffectDocument& document,
                                                       float sample_rate) {
  auto graph = validate_effect_graph_document(document);
  if (!graph) return tl::unexpected(std::move(graph.error()));
  // Not const, unlike in the storage query, because the plan is moved into the result at the end.
  EffectLatencyPlan plan = plan_effect_latency(document, *graph);
  auto compensation = compensation_storage_bytes(plan);
  if (!compensation) return tl::unexpected(storage_error(compensation.error()));
  if (!effect_sample_rate_supported(sample_rate)) {
    return tl::unexpected(EffectGraphError::invalid_sample_rate());
  }

  const std::size_t count = document.nodes.size();
  CompiledEffectGraph compiled;
  // Sized up front so that compiled.nodes[i] belongs to document.nodes[i] in both passes below.
  compiled.nodes.resize(count);
  std::uint64_t history_total = *compensation;
  if (history_total > kMaxEffectHistoryBytes) return tl::unexpected(EffectGraphError::too_large());
  // First pass: the same limit as check_effect_history_limit, but keeping each layout. Finishing
  // it before the second pass means an oversized document is refused before any parameter is
  // resolved.
  for (std::size_t position = 0; position < count; ++position) {
    auto storage = node_storage(document.nodes[position], sample_rate);
    if (!storage) return tl::unexpected(std::move(storage.error()));
    if (storage->histories.bytes > kMaxEffectHistoryBytes - history_total) {
      return tl::unexpected(EffectGraphError::too_large());
    }
    history_total += storage->histories.bytes;
    compiled.nodes[position].layout = std::move(storage->layout);
    compiled.nodes[position].processor_histories = storage->histories;
  }

  StorageSize footprint;
  for (std::size_t position = 0; position < count; ++position) {
    const EffectNodeSpec& node = document.nodes[position];
    CompiledEffectNode& out = compiled.nodes[position];
    const auto descriptors = effect_kind_parameter_descriptors(node.kind);
    out.parameters.reserve(descriptors.size());
    // Walks the kind's descriptors, not the node's map, so the compiled parameters follow
    // descriptor order and have one entry per descriptor, even for parameters the node leaves
    // unset.
    for (const EffectParameterDescriptor& descriptor : descriptors) {
      auto resolved = resolve_effect_parameter(node, descriptor, sample_rate);
      if (!resolved) return tl::unexpected(std::move(resolved.error()));
      out.parameters.push_back(*resolved);
    }
    auto rings = compensation_line_layout(plan, position);
    if (!rings) return tl::unexpected(storage_error(rings.error()));
    auto rings_size = compensation_layout_size(*rings);
    if (!rings_size) return tl::unexpected(storage_error(rings_size.error()));
    out.compensation_rings = *rings_size;
    // Sums this node's compensation rings and processor histories as full storage sizes, whereas
    // history_total above tracks bytes alone.
    auto next = storage::checked_sum({footprint, out.compensation_rings, out.processor_histories});
    if (!next) return tl::unexpected(storage_error(next.error()));
    footprint = *next;
  }

  // Graph and plan are moved only now, because compensation_line_layout reads the plan for each
  // position in the loop above. The document is copied, so the result does not depend on the
  // caller's staying alive.
  compiled.graph = std::move(*graph);
  compiled.latency = std::move(plan);
  compiled.footprint = footprint;
  compiled.document = document;
  compiled.node_count = count;
  compiled.sample_rate = sample_rate;
  return compiled;
}

}  // namespace veltrane::fx
