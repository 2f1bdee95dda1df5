/*
 * Turns stored graph positions, pan and zoom into the screen rectangles and anchors of modules,
 * ports and cables, and uses the same sizes to move the view or place a new module. Heights come
 * from module_size throughout, so drawing, fitting, revealing and placement agree. Only
 * fit_view_to_modules and reveal_module write to the canvas state, and they leave the module
 * positions alone. Placement works in graph units: choose_new_module_position collects the boxes
 * sorted by left edge, and find_free_module_slot sweeps them row by row.
 */
#include "app/workbench/graph/geometry.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/workbench/graph/parameter_targets.hpp"
#include "app/workbench/graph/wires.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "core/base/internal_error.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "kit/data/node_graph/node_graph.hpp"

namespace veltrane::workbench {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// A node without a position is an internal error here, so code that may meet one has to test the
// map first, as reveal_module does. The reference points into the map and lasts only as long as
// the entry.
const Vec2& stored_position(const GraphCanvasState& state, synth::NodeId node) {
  const auto found = state.module_positions.find(node);
  if (found == state.module_positions.end()) base::internal_error("no entry found for key");
  return found->second;
}

Rect graph_rect(Vec2 position, float height) {
  return {position, {position.x + kModuleWidth, position.y + height}};
}

// IEEE total order as an integer key, so NaN positions sort deterministically.
std::int32_t total_order_key(float value) {
  // Negative floats grow in magnitude as their bits grow, so all bits but the sign are flipped to
  // reverse them: -2 then sorts below -1. A plain < on floats would break the sort's ordering
  // rules once a NaN appears.
  const auto bits = std::bit_cast<std::int32_t>(value);
  return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
}

// A view's zoom as the free-place search and reveal divide by it.
float search_zoom(float zoom) { return std::fmax(zoom, 0.05f); }

// Shift along one axis that brings [lo, hi] inside [0, extent].
float reveal_shift(float lo, float hi, float extent) {
  const float size = hi - lo;
  const float slack = extent - size;
  // The margin shrinks when space is short: a slack of 20 leaves 10 on each side, and a negative
  // slack leaves none.
  const float margin = std::fmin(std::fmax(slack, 0.0f) / 2.0f, kRevealMargin);
  const float right = extent - margin;
  // A span that fills the room between the margins is centred; one larger than the extent sticks
  // out equally at both ends.
  if (size >= right - margin) return slack / 2.0f - lo;
  // With extent 960 and a span from 900 to 1200, the right limit is 936 and the shift is -264.
  if (hi > right) return right - hi;
  if (lo < margin) return margin - lo;
  return 0.0f;
}

}  // namespace

bool kind_has_eligible_target(const synth::NodeKind& kind) {
  const synth::ParameterCatalogue catalogue = synth::parameter_catalog_for_node(kind);
  return std::any_of(catalogue.begin(), catalogue.end(), parameter_is_target_eligible);
}

// Inputs and outputs share rows, so the longer side sets the height. Two inputs and one output
// give 2 × 23 + 42 = 88, or 157 with the jack strip.
ModuleSize module_size(const synth::NodeKind& kind) {
  const std::size_t ports =
      std::max(synth::node_input_ports(kind).size(), synth::node_output_ports(kind).size());
  ModuleSize size;
  size.port_area_height = static_cast<float>(ports) * kPortRowHeight + kModuleBaseHeight;
  size.height = size.port_area_height + (kind_has_eligible_target(kind) ? kJackStripHeight : 0.0f);
  return size;
}

Rect module_screen_rect(const synth::NodeSpec& node, const GraphCanvasState& state, Vec2 origin) {
  const Vec2 position = stored_position(state, node.id);
  const float zoom = state.zoom;
  // Only the position is scaled; pan and origin are already in screen units. Position 100 at zoom
  // 0.5 with pan 20 and origin 10 lands at 80.
  const Vec2 min{state.pan.x + origin.x + position.x * zoom,
                 state.pan.y + origin.y + position.y * zoom};
  const float height = module_size(node.kind).height;
  return {min, {min.x + kModuleWidth * zoom, min.y + height * zoom}};
}

std::optional<Vec2> port_anchor(const synth::Patch& patch, const GraphCanvasState& state,
                                Vec2 origin, const PortRef& target) {
  if (target.is_jack()) {
    return parameter_jack_anchor(patch, state, origin, target.parameter_key());
  }
  if (!target.is_port()) return std::nullopt;
  const auto node = std::find_if(patch.nodes.begin(), patch.nodes.end(),
                                 [&](const synth::NodeSpec& n) { return n.id == target.node; });
  if (node == patch.nodes.end()) return std::nullopt;
  // The endpoint is resolved before the row is computed, so a port index the node doesn't have
  // gives no anchor instead of a point below its last row.
  const sound::PortRef endpoint{
      target.node, target.port,
      target.side == PortSide::Input ? sound::PortDirection::Input : sound::PortDirection::Output};
  if (!sound::resolve_port_endpoint(patch, endpoint)) return std::nullopt;
  const Rect rect = module_screen_rect(*node, state, origin);
  // The half row aims at the row's middle: port 1 sits at 42 + 23 × 1.5 = 76.5 units below the
  // top. cable_anchors and port_hit_box use the same sum, so a change here has to be made there
  // too.
  const float row = kModuleBaseHeight + kPortRowHeight * (static_cast<float>(target.port) + 0.5f);
  return Vec2{target.side == PortSide::Input ? rect.min.x : rect.max.x,
              rect.min.y + row * state.zoom};
}

std::vector<std::pair<synth::NodeId, Rect>> graph_node_rect_entries(
    std::span<const synth::NodeSpec> nodes, const GraphCanvasState& state, Vec2 origin) {
  std::vector<std::pair<synth::NodeId, Rect>> entries;
  entries.reserve(nodes.size());
  for (const synth::NodeSpec& node : nodes) {
    entries.emplace_back(node.id, module_screen_rect(node, state, origin));
  }
  return entries;
}

std::vector<Vec2> cable_anchors(const synth::Cable& cable, const ModuleRects& rects, float zoom) {
  const auto from = rects.find(cable.from.node);
  const auto to = rects.find(cable.to.node);
  if (from == rects.end() || to == rects.end()) base::internal_error("no entry found for key");
  const auto row = [&](std::uint8_t port) {
    return (kModuleBaseHeight + kPortRowHeight * (static_cast<float>(port) + 0.5f)) * zoom;
  };
  const Vec2 start{from->second.max.x, from->second.min.y + row(cable.from.port)};
  const Vec2 end{to->second.min.x, to->second.min.y + row(cable.to.port)};
  // The boxes of all modules go to the router, the two joined ones included.
  std::vector<Rect> boxes;
  boxes.reserve(rects.size());
  for (const auto& [id, rect] : rects) boxes.push_back(rect);
  return route_modulation_wire(start, end, zoom, boxes);
}

bool fit_view_to_modules(GraphCanvasState& state, const synth::Patch& patch, Rect viewport) {
  // Written as a negation so that a NaN width or height is refused as well.
  if (!(viewport.width() > kSmallViewportLimit && viewport.height() > kSmallViewportLimit)) {
    return false;
  }
  // The bounds start inside out, so the first module replaces all four edges.
  Rect bounds{{kInf, kInf}, {-kInf, -kInf}};
  for (const synth::NodeSpec& node : patch.nodes) {
    const Rect r = graph_rect(stored_position(state, node.id), module_size(node.kind).height);
    bounds.min.x = std::fmin(bounds.min.x, r.min.x);
    bounds.min.y = std::fmin(bounds.min.y, r.min.y);
    bounds.max.x = std::fmax(bounds.max.x, r.max.x);
    bounds.max.y = std::fmax(bounds.max.y, r.max.y);
  }
  const std::optional<kit::ViewFit> fit = kit::node_graph_fit_view(viewport, bounds);
  if (!fit || !std::isfinite(fit->offset_x) || !std::isfinite(fit->offset_y)) return false;
  const float zoom = std::fmax(fit->scale, 0.001f);
  if (!std::isfinite(zoom)) return false;
  // The state is written only after all the checks, so a failed fit leaves the view as it was.
  state.zoom = zoom;
  state.target_zoom = zoom;
  state.pan = {fit->offset_x, fit->offset_y};
  state.fit = {true, viewport.width(), viewport.height(), state.pan, zoom};
  return true;
}

void reveal_module(GraphCanvasState& state, const synth::NodeSpec& node) {
  if (!state.module_positions.contains(node.id)) return;
  Vec2 viewport = state.viewport_size;
  if (!(std::fmin(viewport.x, viewport.y) > kSmallViewportLimit)) viewport = kFallbackViewport;
  const float height = module_size(node.kind).height;
  // The largest zoom at which the whole module fits. A viewport 240 wide gives 240 / 300 = 0.8, so
  // a zoom of 1 drops to 0.8 if the height allows it.
  const float fitting = std::fmin(viewport.x / kModuleWidth, viewport.y / height);
  if (fitting > 0.0f && fitting < state.zoom) state.zoom = std::fmax(fitting, 0.05f);
  // Measured after the zoom change and with a zero origin, so the rectangle can be compared with 0
  // and the viewport size directly.
  const Rect rect = module_screen_rect(node, state, {0.0f, 0.0f});
  // A module already wholly in view stays put, even when it is closer to an edge than the reveal
  // margin.
  if (rect.min.x >= 0.0f && rect.max.x <= viewport.x && rect.min.y >= 0.0f &&
      rect.max.y <= viewport.y) {
    return;
  }
  state.pan.x += reveal_shift(rect.min.x, rect.max.x, viewport.x);
  state.pan.y += reveal_shift(rect.min.y, rect.max.y, viewport.y);
}

Vec2 choose_new_module_position(const synth::Patch& patch, const GraphCanvasState& state,
                                const synth::NodeKind& kind, std::optional<Vec2> requested) {
  std::vector<Rect> rects;
  rects.reserve(patch.nodes.size());
  for (const synth::NodeSpec& node : patch.nodes) {
    const auto found = state.module_positions.find(node.id);
    if (found == state.module_positions.end()) continue;
    rects.push_back(graph_rect(found->second, module_size(node.kind).height));
  }
  // find_free_module_slot relies on this order for its sweep from left to right.
  std::stable_sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) {
    return total_order_key(a.min.x) < total_order_key(b.min.x);
  });

  const float zoom = search_zoom(state.zoom);
  Vec2 size = kFallbackViewport;
  if (std::fmin(state.viewport_size.x, state.viewport_size.y) > kSmallViewportLimit) {
    size = {state.viewport_size.x / zoom, state.viewport_size.y / zoom};
  }
  // Inverts the screen mapping: pan -200 at zoom 0.5 puts graph x 400 at the left edge.
  const Vec2 top_left{-state.pan.x / zoom, -state.pan.y / zoom};
  const Rect visible{top_left, {top_left.x + size.x, top_left.y + size.y}};
  Rect region = visible;
  if (!requested) {
    // The margin is meant in screen pixels, so it grows in graph units as the view zooms out: 48
    // units at zoom 0.5. A requested point skips the inset and may lie close to the edge.
    const float inset = kPlacementMargin / zoom;
    const Rect inner{{visible.min.x + inset, visible.min.y + inset},
                     {visible.max.x - inset, visible.max.y - inset}};
    if (inner.min.x <= inner.max.x && inner.min.y <= inner.max.y) region = inner;
  }

  const float height = module_size(kind).height;
  if (const auto slot = find_free_module_slot(rects, region, height, requested)) return *slot;

  // With nothing free in view, the region is stretched past the rightmost module by one more
  // module and its margins. A right edge at 1000 gives 1024, then 1348, which leaves a start at
  // 1024 clear of that module.
  float right = region.max.x;
  for (const Rect& r : rects) right = std::fmax(right, r.max.x + kPlacementMargin);
  right += kModuleWidth + kPlacementMargin;
  const Rect wider{region.min, {right, std::fmax(region.max.y, region.min.y + height)}};
  if (const auto slot = find_free_module_slot(rects, wider, height, requested)) return *slot;
  return {right, region.min.y};
}

std::optional<Vec2> find_free_module_slot(std::span<const Rect> rects, Rect region,
                                          float module_height, std::optional<Vec2> requested) {
  const float max_x = region.max.x - kModuleWidth;
  const float max_y = region.max.y - module_height;
  if (region.min.x > max_x || region.min.y > max_y) return std::nullopt;
  const Vec2 target = requested.value_or(region.min);

  // Candidate rows are the top, the bottom, the wanted height, and the places one margin below or
  // above each module. Rows outside the region are dropped next, along with NaN ones, which would
  // upset the sort.
  std::vector<float> rows{region.min.y, max_y, std::clamp(target.y, region.min.y, max_y)};
  rows.reserve(3 + 2 * rects.size());
  for (const Rect& r : rects) {
    rows.push_back(r.max.y + kPlacementMargin);
    rows.push_back(r.min.y - kPlacementMargin - module_height);
  }
  std::erase_if(rows, [&](float y) { return !(y >= region.min.y && y <= max_y); });
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

  std::optional<Vec2> best;
  float best_distance = kInf;
  const auto offer = [&](float x, float y) {
    const float dx = x - target.x;
    const float dy = y - target.y;
    const float distance = dx * dx + dy * dy;
    // Only a strictly shorter distance replaces the best, so on a tie the earlier offer stays: the
    // upper row, or the left gap within a row.
    if (!best || distance < best_distance) {
      best = Vec2{x, y};
      best_distance = distance;
    }
  };
  for (const float y : rows) {
    bool row_has_slot = false;
    float cursor = region.min.x;
    for (const Rect& r : rects) {
      const bool blocks =
          r.max.y + kPlacementMargin > y && y + module_height > r.min.y - kPlacementMargin;
      if (!blocks) continue;
      // The last x at which the new module still ends one margin before this one. With the
      // obstacle at 500 it is 476 - 300 = 176, so a cursor at 0 offers 0 to 176.
      const float gap_end = std::fmin(region.max.x, r.min.x - kPlacementMargin) - kModuleWidth;
      if (gap_end >= cursor) {
        offer(std::clamp(target.x, cursor, gap_end), y);
        row_has_slot = true;
      }
      // The cursor never moves back, since an earlier module may reach further right than this
      // one.
      cursor = std::fmax(cursor, r.max.x + kPlacementMargin);
    }
    if (max_x >= cursor) {
      offer(std::clamp(target.x, cursor, max_x), y);
      row_has_slot = true;
    }
    // Without a requested point the first row with a slot wins, even if a lower row has one nearer
    // to the corner.
    if (!requested && row_has_slot) break;
  }
  return best;
}

}  // namespace veltrane::workbench
