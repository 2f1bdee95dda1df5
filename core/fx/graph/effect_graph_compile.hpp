// Compilation of an effect document for a sample rate: processing order,
// latency plan, resolved parameters, each processor's storage layout and the
// storage the graph's histories and compensation need. Also the storage
// questions asked of a document on its own.
#pragma once

#include <cstdint>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/fx/graph/effect_latency.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "core/fx/kinds/effect_processor_kind.hpp"
#include "core/fx/plans/unit_plans.hpp"

namespace veltrane::fx {

// A document's histories and compensation may take at most 64 MiB.
inline constexpr std::uint64_t kMaxEffectHistoryBytes = 67108864;

struct CompiledEffectNode {
  EffectProcessorLayout layout;
  // One per descriptor, in slot order.
  std::vector<ResolvedEffectParameter> parameters;
  // The compensation lines of its inputs and their records.
  storage::StorageSize compensation_rings;
  // The processor's histories (delay lines, lookahead, analysis frames).
  storage::StorageSize processor_histories;
};

struct CompiledEffectGraph {
  ValidatedEffectGraph graph;
  EffectLatencyPlan latency;
  // In document order.
  std::vector<CompiledEffectNode> nodes;
  // Compensation rings and processor histories. The runtime's own records
  // (node records, order, connection lists, parameter states, processors'
  // fixed state) are sized by the runtime and are not part of it yet.
  storage::StorageSize footprint;
  bool footprint_counts_runtime_records = false;
  EffectDocument document;
  std::size_t node_count = 0;
  float sample_rate = 0;
};

EffectResult<CompiledEffectGraph> compile_effect_graph(const EffectDocument& document,
                                                       float sample_rate);

// The history bytes of the document's nodes on top of `compensation_bytes`;
// `TooLarge` once the total passes 64 MiB.
EffectResult<std::uint64_t> check_effect_history_limit(const EffectDocument& document,
                                                       float sample_rate,
                                                       std::uint64_t compensation_bytes);
EffectResult<std::uint64_t> effect_document_output_latency(const EffectDocument& document);
// Compensation lines plus histories at the rate.
EffectResult<std::uint64_t> effect_document_storage_bytes(const EffectDocument& document,
                                                          float sample_rate);

}  // namespace veltrane::fx
