// Canvas geometry: module sizes and rectangles, port and cable anchors, the
// fit of the whole patch into the view, bringing one module into view, and
// the free place for a module about to be added. Positions are canvas units;
// screen point = pan + origin + position × zoom. UI thread only.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/workbench/graph/canvas_state.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::workbench {

inline constexpr float kModuleWidth = 300.0f;
inline constexpr float kModuleBaseHeight = 42.0f;
inline constexpr float kPortRowHeight = 23.0f;
inline constexpr float kJackStripHeight = 69.0f;
inline constexpr float kPlacementMargin = 24.0f;
inline constexpr float kRevealMargin = 24.0f;
inline constexpr float kSmallViewportLimit = 36.0f;
inline constexpr Vec2 kFallbackViewport{960.0f, 620.0f};

struct ModuleSize {
  float height = 0.0f;            // the whole box, jack strip included
  float port_area_height = 0.0f;  // header and port rows
  friend bool operator==(const ModuleSize&, const ModuleSize&) = default;
};

// The kind has a jack strip: a parameter cables and modulations may target
// (`parameter_is_target_eligible`).
bool kind_has_eligible_target(const synth::NodeKind& kind);
ModuleSize module_size(const synth::NodeKind& kind);

// Screen rectangle of a module; its position must be stored.
Rect module_screen_rect(const synth::NodeSpec& node, const GraphCanvasState& state, Vec2 origin);
// Anchor of a port (edge of the module at the port row's middle) or of a
// parameter jack; none for a missing node or an unresolvable port.
std::optional<Vec2> port_anchor(const synth::Patch& patch, const GraphCanvasState& state,
                                Vec2 origin, const PortRef& target);

// Module screen rectangles of one frame, by node.
using ModuleRects = std::map<synth::NodeId, Rect>;
// Each node's identity with its screen rectangle, in patch order.
std::vector<std::pair<synth::NodeId, Rect>> graph_node_rect_entries(
    std::span<const synth::NodeSpec> nodes, const GraphCanvasState& state, Vec2 origin);
// The routed polyline of a cable; both modules must be in `rects`.
std::vector<Vec2> cable_anchors(const synth::Cable& cable, const ModuleRects& rects, float zoom);

// Fits every module into `viewport`; false (view unchanged) for a small
// viewport, an empty patch or a non-finite result.
bool fit_view_to_modules(GraphCanvasState& state, const synth::Patch& patch, Rect viewport);
// Lowers the zoom (never raises it) and pans so the module is in view.
void reveal_module(GraphCanvasState& state, const synth::NodeSpec& node);

// Top-left graph point for a new module of `kind`.
Vec2 choose_new_module_position(const synth::Patch& patch, const GraphCanvasState& state,
                                const synth::NodeKind& kind, std::optional<Vec2> requested);
// `rects` sorted by left edge; graph space.
std::optional<Vec2> find_free_module_slot(std::span<const Rect> rects, Rect region,
                                          float module_height, std::optional<Vec2> requested);

}  // namespace veltrane::workbench
