/*
 * Checks a document in one pass over its nodes, then resolves connections from node ids to
 * positions, then sorts the nodes so that sources come first. The first failure ends the work and
 * is the one reported, so the order of the checks decides which error a document with several
 * faults gives. The id-to-position map filled in the first pass serves both the output lookup and
 * the connection lookup, which is why connections wait until all nodes have been seen. The result
 * refers to nodes by position and holds only for the document's present node order.
 */
#include "core/fx/graph/effect_graph_validation.hpp"

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "core/fx/graph/effect_parameter_descriptor.hpp"

namespace veltrane::fx {
namespace {

EffectGraphError invalid(const char* message) { return EffectGraphError::invalid(message); }

// An infinity would count as whole here; the caller has already refused non-finite values.
bool whole(double value) { return std::floor(value) == value; }

EffectResult<void> check_node_kind(const EffectNodeSpec& node) {
  if (const auto* echo = std::get_if<EchoKind>(&node.kind.payload)) {
    const float ms = echo->maximum_delay_ms;
    // NaN compares false with both bounds, so the finite test is what refuses it.
    if (!std::isfinite(ms) || ms < 1.0f || ms > 5000.0f) {
      return tl::unexpected(invalid("echo capacity must be1..=5000ms"));
    }
  }
  if (const auto* phaser = std::get_if<PhaserKind>(&node.kind.payload)) {
    if (phaser->stages < 2 || phaser->stages > 12) {
      return tl::unexpected(invalid("phaser stages must be 2..=12"));
    }
  }
  return {};
}

EffectResult<void> check_node_parameters(const EffectNodeSpec& node) {
  for (const auto& [key, value] : node.parameters) {
    // The descriptor depends on the kind's settings as well as its id: an echo's delay row ends at
    // its capacity. A 400 ms delay is refused on an echo of 300 ms although the capacity itself is
    // allowed. The bounds are those before any sample rate is applied.
    const auto descriptor = effect_kind_parameter_descriptor(node.kind, key);
    if (!descriptor) return tl::unexpected(invalid("parameter does not belong to node"));
    if (!std::isfinite(value) || value < descriptor->minimum || value > descriptor->maximum ||
        (descriptor->integer && !whole(value))) {
      return tl::unexpected(invalid("physical parameter outside domain"));
    }
  }
  return {};
}

}  // namespace

// Version 4 is refused although it lies between supported ones.
bool effect_schema_version_supported(std::uint32_t version) noexcept {
  return (version >= 1 && version <= 3) || (version >= 5 && version <= 18);
}

EffectResult<ValidatedEffectGraph> validate_effect_graph_document(const EffectDocument& document) {
  if (!effect_schema_version_supported(document.schema_version)) {
    return tl::unexpected(EffectGraphError::unsupported_version());
  }
  const std::size_t count = document.nodes.size();
  // An empty document reports the same error. The upper limit also guarantees that positions fit
  // the 32-bit indices used below.
  if (count == 0 || count > kMaxEffectNodes) {
    return tl::unexpected(EffectGraphError::too_large());
  }
  std::map<std::uint32_t, std::uint32_t> position_of;
  std::size_t input_nodes = 0;
  std::size_t connections = 0;
  for (std::size_t position = 0; position < count; ++position) {
    const EffectNodeSpec& node = document.nodes[position];
    // A node must not need a newer schema than the one the document declares.
    if (effect_node_minimal_schema_version(node) > document.schema_version) {
      return tl::unexpected(EffectGraphError::unsupported_version());
    }
    if (!position_of.emplace(node.id, static_cast<std::uint32_t>(position)).second) {
      return tl::unexpected(invalid("duplicate node identity"));
    }
    // Settings are checked before parameters because an echo's capacity becomes a parameter bound.
    if (auto kind = check_node_kind(node); !kind) return tl::unexpected(std::move(kind.error()));
    if (auto parameters = check_node_parameters(node); !parameters) {
      return tl::unexpected(std::move(parameters.error()));
    }
    if (node.kind.id() == EffectKindId::Input) {
      if (!node.inputs.empty()) {
        return tl::unexpected(invalid("input node cannot receive connections"));
      }
      ++input_nodes;
    } else {
      connections += node.inputs.size();
      if (connections > kMaxEffectConnections) {
        return tl::unexpected(EffectGraphError::too_large());
      }
    }
  }
  if (input_nodes != 1) return tl::unexpected(invalid("graph requires exactly one stereo input"));
  const auto output = position_of.find(document.output);
  if (output == position_of.end()) return tl::unexpected(invalid("unknown output identity"));

  ValidatedEffectGraph graph;
  graph.output = output->second;
  graph.inputs.resize(count);
  for (std::size_t position = 0; position < count; ++position) {
    auto& resolved = graph.inputs[position];
    resolved.reserve(document.nodes[position].inputs.size());
    for (const EffectConnection& connection : document.nodes[position].inputs) {
      // Written as a negated range test so that a NaN gain is refused too.
      if (!(connection.gain >= -4.0 && connection.gain <= 4.0)) {
        return tl::unexpected(invalid("connection gain outside-4..=4"));
      }
      const auto source = position_of.find(connection.source);
      if (source == position_of.end()) {
        return tl::unexpected(invalid("unknown connection source"));
      }
      resolved.push_back(ResolvedEffectConnection{source->second, connection.gain});
    }
  }

  // Kahn's method, the smallest ready node id first, so the order does not
  // depend on where nodes stand in the document.
  std::vector<std::size_t> pending(count);
  // Pairs sort by node id first, then position. If ids 7 and 3 are both ready, 3 is taken first
  // wherever it stands in the document.
  std::set<std::pair<std::uint32_t, std::uint32_t>> ready;
  for (std::size_t position = 0; position < count; ++position) {
    pending[position] = graph.inputs[position].size();
    // Other nodes without connections start ready just like the input node, and nodes that do not
    // lead to the output are ordered as well.
    if (pending[position] == 0) {
      ready.emplace(document.nodes[position].id, static_cast<std::uint32_t>(position));
    }
  }
  graph.order.reserve(count);
  while (!ready.empty()) {
    const std::uint32_t taken = ready.begin()->second;
    ready.erase(ready.begin());
    graph.order.push_back(taken);
    for (std::size_t position = 0; position < count; ++position) {
      for (const ResolvedEffectConnection& connection : graph.inputs[position]) {
        // No early exit after a match: a node may list the same source twice, and its pending
        // count includes both connections.
        if (connection.source != taken) continue;
        if (--pending[position] == 0) {
          ready.emplace(document.nodes[position].id, static_cast<std::uint32_t>(position));
        }
      }
    }
  }
  // Nodes on a cycle, or fed by one, never reach zero pending connections and stay out of the
  // order. A node connected to itself is caught the same way.
  if (graph.order.size() != count) return tl::unexpected(invalid("graph contains a cycle"));
  return graph;
}

EffectResult<void> check_effect_document(const EffectDocument& document) {
  auto graph = validate_effect_graph_document(document);
  if (!graph) return tl::unexpected(std::move(graph.error()));
  return {};
}

}  // namespace veltrane::fx
