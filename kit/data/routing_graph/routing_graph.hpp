// A small processing graph shown as columns of boxes joined by straight
// lines, flowing from its sources to a fixed "Main out" box. The graph comes
// in as plain node records; names, hover texts and actions are hooks of the
// application. Layout and widget keep nothing between frames; UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/geometry.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::ui {
class Ui;
}  // namespace veltrane::ui

namespace veltrane::kit {

using ui::Color32;
using ui::Rect;
using ui::Vec2;

struct RoutingGraphNode {
  std::uint32_t id = 0;
  // Source node ids in input order; an id outside the graph is allowed.
  std::vector<std::uint32_t> inputs;
  // Read only by the application's hooks.
  std::uint32_t kind = 0;
};

struct RoutingGraph {
  std::vector<RoutingGraphNode> nodes;  // ids unique
  std::uint32_t output_id = 0;
};

inline constexpr float kRoutingNodeWidth = 116.0f;
inline constexpr float kRoutingColumnPitch = 164.0f;

struct RoutingGraphLayout {
  std::map<std::uint32_t, Vec2> positions;  // top-left of each box
  float row_height = 24.0f;
  float content_width = kRoutingNodeWidth;
  float content_height = 24.0f;
};

// The depth a node takes from its links: the largest of `running` and each
// source's depth + 1 (1 for a source not in `depths` yet).
std::uint32_t routing_graph_link_depth(std::span<const std::uint32_t> links,
                                       const std::map<std::uint32_t, std::uint32_t>& depths,
                                       std::uint32_t running);

// Column by the longest input chain (cycles stop after one pass per node),
// row by id inside a column; one row height from the available height.
RoutingGraphLayout routing_graph_layout(const RoutingGraph& graph, float available_height);

struct RoutingGraphPalette {
  Color32 background;
  Color32 node_fill;
  Color32 node_fill_terminal;
  Color32 border_base;
  Color32 border_selected;
  Color32 label;
  Color32 edge;
};

// What the application says about and does with a node.
struct RoutingGraphHooks {
  // The name after "#{id} ".
  std::function<std::string(const RoutingGraphNode&)> display_name;
  // Empty: the label, " · ", the input count and " stereo inputs".
  std::function<std::string(const RoutingGraphNode&, std::string_view label)> hover_text;
  // The graph's input node, drawn like "Main out".
  std::function<bool(const RoutingGraphNode&)> is_terminal;
  std::function<void(const RoutingGraphNode&)> on_double_click;
  std::function<void(ui::Ui&, const ui::Response&, const RoutingGraphNode&)> context_menu;
  // Empty: recorded in the context's named-widget list.
  std::function<void(ui::Context&, std::string name, const ui::Response&)> record_named_widget;
};

struct RoutingGraphParams {
  std::optional<std::uint32_t> selected;
  std::optional<RoutingGraphPalette> palette;  // none: from the kit theme
  const RoutingGraph* graph = nullptr;
  std::string id_source;
  float height = 120.0f;
  bool interactive = true;
  RoutingGraphHooks hooks;
};

struct RoutingGraphResponse {
  std::optional<std::uint32_t> activated;
  std::map<std::uint32_t, Rect> node_rects;  // screen rects of this frame
  std::size_t edges_painted = 0;
  bool main_out_painted = false;
};

RoutingGraphResponse routing_graph_show(ui::Ui& ui, const RoutingGraphParams& params);
// The content at `origin` (layout already made), clipped to `clip`.
void routing_graph_paint_content(ui::Ui& ui, const RoutingGraphParams& params,
                                 const RoutingGraphPalette& palette,
                                 const RoutingGraphLayout& layout, Vec2 origin, Rect clip,
                                 RoutingGraphResponse& response);
void routing_graph_paint_node(ui::Painter& painter, Rect rect, std::string_view label,
                              bool selected, bool terminal, const RoutingGraphPalette& palette);

}  // namespace veltrane::kit
