// Stateless geometry and painters of node-graph editors: the graph palette,
// cable curves and routes, pointer-to-cable distance, port rects, view fit,
// and painters for cables, ports, node boxes, header rules and fitted labels.
// UI thread only; nothing is kept between frames.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/geometry.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::ui {
class Context;
struct Galley;
}  // namespace veltrane::ui

namespace veltrane::kit {

using ui::Color32;
using ui::Rect;
using ui::Vec2;

struct DataKitPalette {
  Color32 background;
  Color32 node_fill;
  Color32 node_fill_accent;
  Color32 text;
  Color32 text_weak;
  Color32 label;
  Color32 border;
  Color32 border_accent;
  friend bool operator==(const DataKitPalette&, const DataKitPalette&) = default;
};

// Port rows of a node at zoom 1.
struct NodePortMetrics {
  float row_pitch = 0.0f;
  float row_offset = 0.0f;
  float port_width = 0.0f;
};

// A content point p lands at viewport.min + offset + p × scale.
struct ViewFit {
  float offset_x = 0.0f;
  float offset_y = 0.0f;
  float scale = 1.0f;
};

enum class PortSide : std::uint8_t { Input, Output };

DataKitPalette data_kit_palette_from_ctx(const ui::Context& context);
DataKitPalette data_kit_palette(Color32 base, Color32 text, Color32 weak, Color32 border,
                                Color32 selection);
// Integer mix toward `b` by w/255; always opaque.
Color32 data_kit_mix(Color32 a, Color32 b, std::uint8_t w);

Rect node_graph_port_rect(Rect node, const NodePortMetrics& metrics, std::uint32_t index,
                          PortSide side, float zoom);
std::optional<ViewFit> node_graph_fit_view(Rect viewport, Rect content);

inline constexpr std::size_t kCableCurvePoints = 33;
// Leaves the source to the right and enters the target from the left.
std::vector<Vec2> node_graph_cable_curve(Vec2 from, Vec2 to);
// Eight points per leg, then `final_point` when given, so routed and curved
// cables share the polyline painting and hit testing.
std::vector<Vec2> node_graph_route_points(const std::vector<Vec2>& corners,
                                          std::optional<Vec2> final_point);
// The least of `start` and the distances to every segment; NaN is ignored.
float node_graph_curve_distance(const std::vector<Vec2>& points, Vec2 query, float start);

void node_graph_paint_polyline(ui::Painter& painter, const std::vector<Vec2>& points,
                               ui::Stroke stroke);
// Without `solid`, every third segment is a gap.
void node_graph_paint_dashed_path(ui::Painter& painter, const std::vector<Vec2>& points,
                                  ui::Stroke stroke, bool solid);
// The cable being dragged, with a ring at its free end.
void node_graph_paint_cable(ui::Painter& painter, const std::vector<Vec2>& points, Vec2 free_end);
void node_graph_paint_port_dot(ui::Painter& painter, Vec2 center, float radius, Color32 fill,
                               Color32 outline);
void node_graph_paint_node_box(ui::Painter& painter, Rect rect, float zoom, bool selected,
                               const DataKitPalette& palette);
void node_graph_paint_header_rule(ui::Painter& painter, Rect header, Color32 color);

// A node label laid out to fit its box; paint it centred on the box.
struct NodeGraphLabel {
  std::shared_ptr<const ui::Galley> galley;
  bool shortened = false;
  float font_size = 0.0f;
};

// One layout of `text` for a label box of the given size (break anywhere,
// up to two rows, "…" on overflow).
NodeGraphLabel node_graph_layout_label(ui::Context& context, std::string_view text, float font_size,
                                       Vec2 available, Color32 color);
// The full label when it fits, else the short one; none when nothing fits.
std::optional<NodeGraphLabel> node_graph_fit_label(ui::Context& context, std::string_view label,
                                                   std::optional<std::string_view> short_label,
                                                   Rect rect, Color32 color);
// U+0009..U+000D, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
bool node_graph_is_white_space(char32_t c);

}  // namespace veltrane::kit
