// Validation of an effect document: the schema version, the limits, the
// parameters against their kinds' descriptors, the connections, and the
// processing order (each node after all its sources).
#pragma once

#include <cstdint>
#include <vector>

#include "core/fx/graph/effect_document.hpp"
#include "core/fx/graph/effect_graph_error.hpp"

namespace veltrane::fx {

inline constexpr std::size_t kMaxEffectNodes = 64;
inline constexpr std::size_t kMaxEffectConnections = 256;

// A connection with its source resolved to a node position.
struct ResolvedEffectConnection {
  std::uint32_t source = 0;
  double gain = 0;
  friend bool operator==(const ResolvedEffectConnection&,
                         const ResolvedEffectConnection&) = default;
};

struct ValidatedEffectGraph {
  // Node positions in processing order.
  std::vector<std::uint32_t> order;
  // Per node, in document order: its connections in input order.
  std::vector<std::vector<ResolvedEffectConnection>> inputs;
  // Position of the output node.
  std::uint32_t output = 0;
};

// Schema versions documents may carry: 1, 2, 3 and 5..=18.
bool effect_schema_version_supported(std::uint32_t version) noexcept;

EffectResult<ValidatedEffectGraph> validate_effect_graph_document(const EffectDocument& document);
// Validation with the result discarded: runs whenever a document is read,
// written, edited or set up on a bus.
EffectResult<void> check_effect_document(const EffectDocument& document);

}  // namespace veltrane::fx
