/*
 * Places each node of a processing graph in a column given by its depth and a row given by its id.
 * Depths are settled first by repeated passes over the links; the fullest column then fixes one
 * row height for the whole graph, and only after that are positions assigned. The content size is
 * taken from the outermost boxes. Nothing is drawn, and coordinates are relative to the content's
 * own origin.
 */
#include <algorithm>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "kit/data/routing_graph/routing_graph.hpp"

namespace veltrane::kit {
namespace {

std::uint32_t depth_of(const std::map<std::uint32_t, std::uint32_t>& depths, std::uint32_t id) {
  const auto found = depths.find(id);
  // Every node id was entered before any lookup.
  if (found == depths.end()) base::internal_error("no entry found for key");
  return found->second;
}

}  // namespace

std::uint32_t routing_graph_link_depth(std::span<const std::uint32_t> links,
                                       const std::map<std::uint32_t, std::uint32_t>& depths,
                                       std::uint32_t running) {
  for (const std::uint32_t source : links) {
    const auto found = depths.find(source);
    running = std::max(running, (found == depths.end() ? 0u : found->second) + 1u);
  }
  return running;
}

RoutingGraphLayout routing_graph_layout(const RoutingGraph& graph, float available_height) {
  std::map<std::uint32_t, std::uint32_t> depth;
  // Enters every id before the passes, so that the strict lookup in depth_of cannot miss.
  for (const RoutingGraphNode& node : graph.nodes) depth[node.id] = 0;
  // Longest input chain by relaxation from the previous pass's depths; a
  // cycle keeps growing, so the pass count bounds it.
  for (std::size_t pass = 0; pass < graph.nodes.size(); ++pass) {
    // Reading from a snapshot makes the result independent of node order. In a chain A, B, C the
    // depths go 0,0,0, then 0,1,1, then 0,1,2, and a third pass sees no change. Two nodes feeding
    // each other stop at 2 after two passes.
    const std::map<std::uint32_t, std::uint32_t> before = depth;
    for (const RoutingGraphNode& node : graph.nodes) {
      depth[node.id] = routing_graph_link_depth(node.inputs, before, 0);
    }
    if (depth == before) break;
  }

  std::map<std::uint32_t, std::size_t> column_count;
  for (const RoutingGraphNode& node : graph.nodes) ++column_count[depth_of(depth, node.id)];
  std::size_t tallest = 1;
  for (const auto& [column, count] : column_count) tallest = std::max(tallest, count);
  const float n = static_cast<float>(tallest);
  RoutingGraphLayout layout;
  // Takes off 4 above and below and 4 between rows. A height of 120 with four rows gives (112 -
  // 12) / 4 = 25; with three it gives 34.7, capped at 32.
  const float fitted = ((available_height - 8.0f) - 4.0f * (n - 1.0f)) / n;
  // A height that is not a number leaves the smallest rows.
  layout.row_height = std::isnan(fitted) ? 24.0f : std::clamp(fitted, 24.0f, 32.0f);

  std::vector<const RoutingGraphNode*> by_id;
  by_id.reserve(graph.nodes.size());
  for (const RoutingGraphNode& node : graph.nodes) by_id.push_back(&node);
  // Rows follow ids, so reordering the node records does not move the boxes.
  std::stable_sort(
      by_id.begin(), by_id.end(),
      [](const RoutingGraphNode* a, const RoutingGraphNode* b) { return a->id < b->id; });
  std::map<std::uint32_t, std::uint32_t> next_row;
  float max_x = 0.0f;
  float max_y = 0.0f;
  for (const RoutingGraphNode* node : by_id) {
    const std::uint32_t column = depth_of(depth, node->id);
    const std::uint32_t row = next_row[column]++;
    // Column 2 starts at 2 × 164 + 4 = 332; the pitch leaves 48 between columns for the lines.
    const Vec2 at{static_cast<float>(column) * kRoutingColumnPitch + 4.0f,
                  (layout.row_height + 4.0f) * static_cast<float>(row) + 4.0f};
    layout.positions[node->id] = at;
    max_x = std::max(max_x, at.x);
    max_y = std::max(max_y, at.y);
  }
  layout.content_width = std::max(kRoutingNodeWidth, max_x + kRoutingNodeWidth);
  // Includes the margin of 4 above the first row but none below the last; the widget adds that. An
  // empty graph still measures one box.
  layout.content_height = std::max(layout.row_height, max_y + layout.row_height);
  return layout;
}

}  // namespace veltrane::kit
