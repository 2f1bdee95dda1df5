/*
 * Turns cables and modulations into a directed graph, merges loops into groups and gives each
 * group a depth equal to its longest incoming path. Modules of equal depth are stacked in one
 * column, ordered by id. The columns are then wrapped at several height limits, and the layout
 * with the largest fit scale is kept. Graph steps work on dense numbers taken from the sorted ids,
 * and ids return only when the columns are built.
 */
#include "app/workbench/graph/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "app/workbench/graph/geometry.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "core/base/internal_error.hpp"

namespace veltrane::workbench {
namespace {

constexpr float kLayoutMargin = 24.0f;
constexpr float kColumnGap = 70.0f;
constexpr float kColumnPitch = 370.0f;
constexpr float kRowGap = 36.0f;
constexpr float kViewportMargin = 36.0f;
// Multiples of the estimated best column height, tried in this order.
constexpr float kWrapFactors[] = {0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

// Nodes are numbered by ascending identity, so every adjacency list kept
// sorted by number is visited in ascending identity order.
using Adjacency = std::vector<std::vector<std::uint32_t>>;

void sort_unique(std::vector<std::uint32_t>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// Depth-first search with an explicit stack (patches may chain hundreds of
// modules); appends each node to `finished` once all its unvisited
// neighbours are finished.
void depth_first(std::uint32_t root, const Adjacency& edges, std::vector<char>& visited,
                 std::vector<std::uint32_t>& finished,
                 std::vector<std::pair<std::uint32_t, std::size_t>>& stack) {
  // Nodes are marked when pushed, not when finished, so a loop cannot push one twice.
  visited[root] = 1;
  stack.push_back({root, 0});
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const std::vector<std::uint32_t>& out = edges[node];
    while (next < out.size() && visited[out[next]]) ++next;
    if (next < out.size()) {
      // The cursor moves on before the push because push_back may reallocate the stack and leave
      // `node` and `next` dangling. Neither may be used after it.
      const std::uint32_t child = out[next++];
      visited[child] = 1;
      stack.push_back({child, 0});
    } else {
      finished.push_back(node);
      stack.pop_back();
    }
  }
}

const Vec2& position_of(const PlacementPositions& positions, synth::NodeId node) {
  const auto found = positions.find(node);
  if (found == positions.end()) base::internal_error("no entry found for key");
  return found->second;
}

// Stacks each depth downwards and opens another column when a module would pass the limit. With
// limit 300 and heights 150, 100 and 120, the first two go to y 24 and 210. The third would end at
// 346 + 120 = 466, beyond 324, so it starts a new column at x 394, y 24.
PlacementPositions wrapped_layout(const PlacementColumns& columns, float limit) {
  PlacementPositions positions;
  float next_x = kLayoutMargin;
  for (const auto& [depth, modules] : columns) {
    float column_x = next_x;
    float y = kLayoutMargin;
    for (const auto& [node, height] : modules) {
      // The first test keeps a module taller than the limit at the top of its column; without it
      // an empty column would be left before it.
      if (y > kLayoutMargin && y + height > limit + kLayoutMargin) {
        column_x += kColumnPitch;
        y = kLayoutMargin;
      }
      positions[node] = {column_x, y};
      y += height + kRowGap;
    }
    // The next depth starts right of the last wrapped column, so depths never share a column.
    next_x = column_x + kColumnPitch;
  }
  return positions;
}

}  // namespace

PlacementPositions place_graph_modules(const synth::Patch& patch, float viewport_width,
                                       float viewport_height) {
  std::vector<synth::NodeId> ids;
  ids.reserve(patch.nodes.size());
  for (const synth::NodeSpec& node : patch.nodes) ids.push_back(node.id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // Binary search, so `ids` must stay sorted and free of duplicates. An unknown id gives nullopt,
  // and `connect` then drops that edge.
  const auto number_of = [&](synth::NodeId id) -> std::optional<std::uint32_t> {
    const auto found = std::lower_bound(ids.begin(), ids.end(), id);
    if (found == ids.end() || *found != id) return std::nullopt;
    return static_cast<std::uint32_t>(found - ids.begin());
  };

  const std::size_t count = ids.size();
  Adjacency feeds(count);
  Adjacency fed_by(count);
  const auto connect = [&](synth::NodeId from, synth::NodeId to) {
    const auto a = number_of(from);
    const auto b = number_of(to);
    if (!a || !b) return;
    feeds[*a].push_back(*b);
    fed_by[*b].push_back(*a);
  };
  for (const synth::Cable& cable : patch.cables) connect(cable.from.node, cable.to.node);
  for (const synth::ParameterModulation& modulation : patch.modulations) {
    connect(modulation.from.node, modulation.target.node);
  }
  for (std::uint32_t n = 0; n < count; ++n) {
    sort_unique(feeds[n]);
    sort_unique(fed_by[n]);
  }

  // Strongly connected groups: finishing order along `feeds`, then searches
  // along `fed_by` from the last finished node backwards.
  std::vector<char> visited(count, 0);
  std::vector<std::uint32_t> finishing;
  finishing.reserve(count);
  std::vector<std::pair<std::uint32_t, std::size_t>> stack;
  for (std::uint32_t n = 0; n < count; ++n) {
    if (!visited[n]) depth_first(n, feeds, visited, finishing, stack);
  }
  // The second pass needs fresh marks. The stack can be reused because each search leaves it
  // empty.
  std::fill(visited.begin(), visited.end(), 0);
  std::vector<std::vector<std::uint32_t>> components;
  std::vector<std::uint32_t> component_of(count, 0);
  // For edges 0→1, 1→2 and 2→1 the finishing order is 2, 1, 0. Walking it backwards gives group
  // {0}, then {1, 2}, since node 0 is already visited when 1 looks back along `fed_by`.
  for (auto it = finishing.rbegin(); it != finishing.rend(); ++it) {
    if (visited[*it]) continue;
    std::vector<std::uint32_t> members;
    depth_first(*it, fed_by, visited, members, stack);
    // Sorting puts the smallest member first, which the ready queue reads through front().
    std::sort(members.begin(), members.end());
    for (const std::uint32_t m : members) {
      component_of[m] = static_cast<std::uint32_t>(components.size());
    }
    components.push_back(std::move(members));
  }

  const std::size_t groups = components.size();
  Adjacency successors(groups);
  for (std::uint32_t n = 0; n < count; ++n) {
    for (const std::uint32_t m : feeds[n]) {
      // Edges inside a group are left out; otherwise a loop would wait for itself and never become
      // ready.
      if (component_of[n] != component_of[m])
        successors[component_of[n]].push_back(component_of[m]);
    }
  }
  std::vector<std::uint32_t> in_degree(groups, 0);
  for (auto& list : successors) {
    // Duplicates go before counting, because the queue loop lowers the degree once per list entry
    // and the two must agree for it to reach 0.
    sort_unique(list);
    for (const std::uint32_t s : list) ++in_degree[s];
  }

  // Longest path by a queue ordered by (smallest member, group number).
  std::vector<std::uint32_t> depth(groups, 0);
  std::set<std::pair<std::uint32_t, std::uint32_t>> ready;
  for (const auto& [first, g] : placement_seeds(components, 0, in_degree)) {
    ready.insert({first, static_cast<std::uint32_t>(g)});
  }
  while (!ready.empty()) {
    const std::uint32_t g = ready.begin()->second;
    ready.erase(ready.begin());
    for (const std::uint32_t s : successors[g]) {
      // A group is queued only after all its predecessors have been taken, so its depth is final
      // by then. With A→B→C and A→C, C first gets 1 and then 2 through B.
      depth[s] = std::max(depth[s], depth[g] + 1);
      if (--in_degree[s] == 0) ready.insert({components[s].front(), s});
    }
  }

  std::vector<float> heights(count, 0.0f);
  for (const synth::NodeSpec& node : patch.nodes) {
    heights[*number_of(node.id)] = module_size(node.kind).height;
  }
  PlacementColumns columns;
  // Ascending numbers keep each column in ascending id order.
  for (std::uint32_t n = 0; n < count; ++n) {
    columns[depth[component_of[n]]].push_back({ids[n], heights[n]});
  }
  PlacementPositions unwrapped;
  for (const auto& [d, modules] : columns) {
    float y = kLayoutMargin;
    const float x = kLayoutMargin + kColumnPitch * static_cast<float>(d);
    for (const auto& [node, height] : modules) {
      unwrapped[node] = {x, y};
      y += height + kRowGap;
    }
  }
  return wrap_placement_columns(columns, kModuleWidth, unwrapped, viewport_width, viewport_height);
}

PlacementPositions wrap_placement_columns(const PlacementColumns& columns, float column_width,
                                          const PlacementPositions& unwrapped, float viewport_width,
                                          float viewport_height) {
  // Both sides must exceed the margin, which keeps the division and square root below on positive
  // viewport sizes.
  if (!(std::fmin(viewport_width, viewport_height) > kViewportMargin) || unwrapped.empty()) {
    return unwrapped;
  }
  float area = 0.0f;
  for (const auto& [d, modules] : columns) {
    for (const auto& [node, height] : modules)
      area += (height + kRowGap) * (column_width + kColumnGap);
  }
  PlacementPositions best = unwrapped;
  float best_score =
      placement_fit_scale(columns, column_width, best, viewport_width, viewport_height);
  for (const float factor : kWrapFactors) {
    // At factor 1 this is the height of a rectangle with the padded area and the viewport's
    // proportions. Viewport 1036 × 536 and area 200000 give sqrt(500 × 200000 / 1000), about 316.
    const float limit = factor * std::sqrt((viewport_height - kViewportMargin) * area /
                                           (viewport_width - kViewportMargin));
    PlacementPositions candidate = wrapped_layout(columns, limit);
    const float score =
        placement_fit_scale(columns, column_width, candidate, viewport_width, viewport_height);
    // A tie keeps the earlier layout, so wrapping must strictly improve on the unwrapped columns.
    if (score > best_score) {
      best = std::move(candidate);
      best_score = score;
    }
  }
  return best;
}

float placement_fit_scale(const PlacementColumns& columns, float column_width,
                          const PlacementPositions& positions, float viewport_width,
                          float viewport_height) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The inverted box lets the first module set all four sides.
  Rect bounds{{kInf, kInf}, {-kInf, -kInf}};
  for (const auto& [d, modules] : columns) {
    for (const auto& entry : modules) {
      bounds = extend_module_bounds(bounds, positions, column_width, entry);
    }
  }
  // The tighter axis decides: bounds of 670 × 400 in a 1036 × 536 viewport give min(1.49, 1.25) =
  // 1.25.
  return std::fmin((viewport_width - kViewportMargin) / (bounds.max.x - bounds.min.x),
                   (viewport_height - kViewportMargin) / (bounds.max.y - bounds.min.y));
}

// Every node in the columns needs a position; a missing one is reported as an internal error.
Rect extend_module_bounds(Rect bounds, const PlacementPositions& positions, float column_width,
                          std::pair<synth::NodeId, float> entry) {
  const Vec2& p = position_of(positions, entry.first);
  return {
      {std::fmin(bounds.min.x, p.x), std::fmin(bounds.min.y, p.y)},
      {std::fmax(bounds.max.x, p.x + column_width), std::fmax(bounds.max.y, p.y + entry.second)}};
}

}  // namespace veltrane::workbench
