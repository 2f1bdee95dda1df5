/*
 * Shows a processing graph as a scrollable view and reports what was clicked and painted. Each
 * call lays the graph out anew, reserves space, updates the scroll offset and then paints the
 * content shifted by that offset. Painting first turns layout positions into screen rects, then
 * draws the lines, the nodes over them and last the closing output box. Each visible node is also
 * registered for input, and the application's hooks run at that point. Only the scroll offset
 * outlives the call, in the context's temporary memory.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/base/internal_error.hpp"
#include "kit/data/routing_graph/routing_graph.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/theme/surface.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::kit {
namespace {

using ui::CornerRadius;
using ui::Stroke;
using ui::StrokeKind;

constexpr float kNodeRadius = 7.0f;
constexpr float kEdgeWidth = 1.5f;

RoutingGraphPalette palette_from_theme(const KitTheme& theme) {
  return {theme.background, theme.surface_raised, theme.surface,   theme.border,
          theme.accent,     theme.text,           theme.text_muted};
}

struct ScrollOffset {
  Vec2 offset;
};

Vec2 right_centre(Rect r) { return {r.max.x, r.center().y}; }
Vec2 left_centre(Rect r) { return {r.min.x, r.center().y}; }

// Without a naming hook the label is the number followed by a space, such as "#7 ".
std::string node_label(const RoutingGraphParams& params, const RoutingGraphNode& node) {
  std::string name = params.hooks.display_name ? params.hooks.display_name(node) : std::string();
  return fmt::format("#{} {}", node.id, name);
}

bool is_terminal(const RoutingGraphParams& params, const RoutingGraphNode& node) {
  return params.hooks.is_terminal && params.hooks.is_terminal(node);
}

void interact_with_node(ui::Ui& ui, const RoutingGraphParams& params, const RoutingGraphNode& node,
                        Rect visible, const std::string& label, RoutingGraphResponse& out) {
  ui::Context& context = ui.ctx();
  const ui::Id id = ui::Id::make("fixed-custom-effect").with(std::uint64_t{node.id});
  // Only the visible part of the box takes input, so a part scrolled out of view cannot be
  // clicked. A non-interactive graph still senses hovering and so keeps its hover texts.
  const ui::Response response = context.interact(
      visible, id, params.interactive ? ui::Sense::focusable_click() : ui::Sense::hover());
  // With no selection the optional is empty and equals no id, not even 0.
  const bool selected = params.selected == node.id;
  if (ui::AccessNode* access = context.accessibility_node(id)) {
    access->role = "button";
    access->label = label;
    access->value = selected ? "selected" : "";
    access->rect = response.rect;
    access->disabled = !context.enabled();
    access->focused = response.has_focus;
  }
  const std::string name = fmt::format("effect-preview-node:{}", node.id);
  if (params.hooks.record_named_widget) {
    params.hooks.record_named_widget(context, name, response);
  } else {
    context.record_named_widget(name, response);
  }
  // A triple click runs the hook as well, so a fast extra click is not lost.
  if ((response.double_clicked || response.triple_clicked) && params.hooks.on_double_click) {
    params.hooks.on_double_click(node);
  }
  // Called for every visible node on each pass, whatever the response says; the hook itself must
  // decide from it whether to open a menu.
  if (params.hooks.context_menu) params.hooks.context_menu(ui, response, node);
  if (response.clicked) out.activated = node.id;
  // The hover text is built only when needed. Work that has to run for each node belongs above
  // this return.
  if (!response.hovered) return;
  const std::string hover = params.hooks.hover_text
                                ? params.hooks.hover_text(node, label)
                                : fmt::format("{} · {} stereo inputs", label, node.inputs.size());
  detail::hover_text_show(context, response, hover);
}

}  // namespace

void routing_graph_paint_node(ui::Painter& painter, Rect rect, std::string_view label,
                              bool selected, bool terminal, const RoutingGraphPalette& palette) {
  const Color32 fill = terminal ? palette.node_fill_terminal : palette.node_fill;
  const CornerRadius radius = CornerRadius::same(kNodeRadius);
  // The same colour at both ends gives a flat fill.
  kit_paint_gradient_rect(painter, rect, radius, fill, fill);
  // The red channel alone stands for the brightness of the fill: from 128 up the strong sheen is
  // used, below that a faint one.
  const Color32 sheen = fill.r >= 128 ? Color32::from_premultiplied(0x5a, 0x5a, 0x5a, 0x5a)
                                      : Color32::from_premultiplied(0x0e, 0x0e, 0x0e, 0x0e);
  kit_paint_top_sheen(painter, rect, radius, sheen);
  // The plain border is blended with the fill, so it differs between terminal and ordinary nodes
  // even with one base colour.
  const Stroke border = selected ? Stroke{1.75f, palette.border_selected}
                                 : Stroke{1.0f, kit_color_lerp(fill, palette.border_base, 0.45f)};
  painter.rect_stroke(rect, radius, border, StrokeKind::Inside);
  const Rect inset{{rect.min.x + 5.0f, rect.min.y + 3.0f}, {rect.max.x - 5.0f, rect.max.y - 3.0f}};
  // Long names are cut here instead of running over the border; a box 116 wide leaves 106 for
  // text.
  ui::Painter clipped = painter.with_clip_rect(inset);
  kit_paint_centered_text(clipped, rect.center(), {KitAlign::Center, KitAlign::Center}, label,
                          ui::FontId{13.0f, "proportional"}, palette.label);
}

void routing_graph_paint_content(ui::Ui& ui, const RoutingGraphParams& params,
                                 const RoutingGraphPalette& palette,
                                 const RoutingGraphLayout& layout, Vec2 origin, Rect clip,
                                 RoutingGraphResponse& out) {
  // The graph must not be null here; routing_graph_show checks that before calling.
  const RoutingGraph& graph = *params.graph;
  // The 96 covers the gap of 24, the output box of 68 and a margin of 4. routing_graph_show uses
  // the same sum for its scroll range, so change both together.
  const float width = std::max(ui.max_rect().width(), layout.content_width + 96.0f);
  const Rect area = Rect::from_min_size(origin, {width, layout.content_height + 4.0f});
  const Rect clipped = area.intersect(clip);
  ui::Painter painter = ui.painter().with_clip_rect(clipped);
  painter.rect_filled(clipped, CornerRadius{}, palette.background);

  out.node_rects.clear();
  // All rects have to exist before the first line is drawn, since an input may name a node that
  // comes later in the list.
  for (const auto& [id, at] : layout.positions) {
    const Vec2 min{origin.x + at.x, origin.y + at.y};
    out.node_rects[id] = Rect::from_min_size(min, {kRoutingNodeWidth, layout.row_height});
  }
  out.edges_painted = 0;
  for (const RoutingGraphNode& node : graph.nodes) {
    const auto to = out.node_rects.find(node.id);
    for (const std::uint32_t source : node.inputs) {
      const auto from = out.node_rects.find(source);
      // An input from outside the graph has no box to start from; it draws no line and is not
      // counted.
      if (from == out.node_rects.end() || to == out.node_rects.end()) continue;
      painter.line_segment(right_centre(from->second), left_centre(to->second),
                           Stroke{kEdgeWidth, palette.edge});
      ++out.edges_painted;
    }
  }
  // Nodes are painted after all the lines, so a line that passes behind a box is covered by it.
  for (const RoutingGraphNode& node : graph.nodes) {
    const auto found = out.node_rects.find(node.id);
    // The layout placed every node of the graph.
    if (found == out.node_rects.end()) base::internal_error("no entry found for key");
    const Rect rect = found->second;
    const std::string label = node_label(params, node);
    routing_graph_paint_node(painter, rect, label, params.selected == node.id,
                             is_terminal(params, node), palette);
    // A node fully outside the clip gets no interaction, and neither does any node during a sizing
    // pass, though both still go through the painting above.
    const Rect visible = rect.intersect(clipped);
    if (visible.is_valid() && !ui.is_sizing_pass()) {
      interact_with_node(ui, params, node, visible, label, out);
    }
  }
  out.main_out_painted = false;
  // With an output id that is not in the graph, neither the box nor its line is drawn.
  if (const auto output = out.node_rects.find(graph.output_id); output != out.node_rects.end()) {
    const Rect from = output->second;
    // The box sits on the output node's row, right of all columns. A single node gives a content
    // width of 120, so the box spans 144 to 212 of a total of 216.
    const float x = origin.x + layout.content_width + 24.0f;
    const Rect box{{x, from.min.y}, {x + 68.0f, from.min.y + layout.row_height}};
    // This line is not included in `edges_painted`, which counts links between nodes only.
    painter.line_segment(right_centre(from), left_centre(box), Stroke{kEdgeWidth, palette.edge});
    routing_graph_paint_node(painter, box, "Main out", false, true, palette);
    out.main_out_painted = true;
  }
}

RoutingGraphResponse routing_graph_show(ui::Ui& ui, const RoutingGraphParams& params) {
  RoutingGraphResponse out;
  // Without a graph no space is allocated and the response stays empty.
  if (params.graph == nullptr) return out;
  const RoutingGraphLayout layout = routing_graph_layout(*params.graph, params.height);
  const RoutingGraphPalette palette =
      params.palette ? *params.palette : palette_from_theme(kit_theme_for_ui(ui));

  ui::Context& context = ui.ctx();
  // The layout receives the raw height and copes with NaN itself; here a height that is not finite
  // becomes 120 and a negative one 0.
  const float height = std::isfinite(params.height) ? std::max(params.height, 0.0f) : 120.0f;
  const float available_width = ui.max_rect().width();
  const Vec2 content{std::max(available_width, layout.content_width + 96.0f),
                     layout.content_height + 4.0f};
  // A graph lower than the requested height takes only what it needs.
  const Rect view = ui.allocate({available_width, std::min(height, content.y)});
  // The scroll offset is the only memory: both axes, by the wheel.
  const ui::Id key = ui.id().with(params.id_source).with("scroll");
  Vec2 offset = context.memory().get_temp<ScrollOffset>(key).value_or(ScrollOffset{}).offset;
  // The wheel is consumed only while the pointer is over the view, so scrolling elsewhere is left
  // untouched.
  if (const auto pointer = context.pointer_position(); pointer && view.contains(*pointer)) {
    const Vec2 wheel = context.consume_scroll();
    offset.x -= wheel.x;
    offset.y -= wheel.y;
  }
  // Clamped on every call, as the graph may have shrunk or the view grown since the offset was
  // stored. The inner maximum keeps the upper bound from falling below 0: content 500 in a view of
  // 300 allows 0..200, content of 200 only 0.
  offset.x = std::clamp(offset.x, 0.0f, std::max(0.0f, content.x - view.width()));
  offset.y = std::clamp(offset.y, 0.0f, std::max(0.0f, content.y - view.height()));
  // Stored after clamping, so turning the wheel past the end builds up no hidden distance to
  // scroll back.
  context.memory().insert_temp(key, ScrollOffset{offset});
  const Rect clip = view.intersect(ui.clip_rect());
  // Subtracting the offset moves the content up and left under a fixed clip.
  routing_graph_paint_content(ui, params, palette, layout,
                              {view.min.x - offset.x, view.min.y - offset.y}, clip, out);
  return out;
}

}  // namespace veltrane::kit
