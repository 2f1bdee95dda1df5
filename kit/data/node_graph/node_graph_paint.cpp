/*
 * Draws the parts of a node graph through a painter and finds a text layout that fits inside a
 * node. The painters take finished points, rects and colours, and lay their shapes from back to
 * front. Label fitting tries candidates from the most to the least wanted, lays each one out
 * through the same function and keeps the first that fits. Only if none fits whole does a second
 * round accept text cut off with an ellipsis.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "kit/data/node_graph/node_graph.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::kit {
namespace {

using ui::CornerRadius;
using ui::Stroke;
using ui::StrokeKind;

constexpr char32_t kEllipsis = U'\u2026';

std::uint8_t scaled_channel(std::uint8_t c, float factor) {
  return static_cast<std::uint8_t>(std::lround(static_cast<float>(c) * factor));
}

// Empty text counts as blank too, as the loop finds nothing to reject.
bool is_blank(std::string_view text) {
  for (const auto& [c, at] : ui::decode_utf8(text)) {
    if (!node_graph_is_white_space(c)) return false;
  }
  return true;
}

// Keeps a layout that was cut down to a lone ellipsis or to spaces from passing as a readable
// label.
bool shows_visible_glyph(const ui::Galley& galley) {
  for (const ui::Row& row : galley.rows) {
    for (const ui::Glyph& glyph : row.glyphs) {
      if (glyph.chr != kEllipsis && !node_graph_is_white_space(glyph.chr)) return true;
    }
  }
  return false;
}

bool fits(const NodeGraphLabel& label, Vec2 available) {
  return label.galley->size.x <= available.x && label.galley->size.y <= available.y &&
         shows_visible_glyph(*label.galley);
}

// Each row moved to the middle of the widest, so a two-row label is centred
// row by row when the block is centred on its node.
std::shared_ptr<const ui::Galley> centred_rows(std::shared_ptr<const ui::Galley> laid) {
  // A single row is as wide as the block already, so the galley is passed on without a copy.
  if (laid->rows.size() < 2) return laid;
  // The laid-out galley is const, so the rows are moved in a copy, which also carries over
  // `elided` and the size.
  auto galley = std::make_shared<ui::Galley>(*laid);
  for (ui::Row& row : galley->rows) {
    // For a block 80 wide, a row 50 wide starting at 0 moves by 15.
    const float dx = (galley->size.x - row.rect.width()) / 2.0f - row.rect.min.x;
    if (dx == 0.0f) continue;
    row.rect.min.x += dx;
    row.rect.max.x += dx;
    // Glyphs hold their own coordinates; moving only the row rect would leave the text where it
    // was.
    for (ui::Glyph& glyph : row.glyphs) {
      glyph.pos.x += dx;
      glyph.quad.min.x += dx;
      glyph.quad.max.x += dx;
    }
  }
  return galley;
}

}  // namespace

bool node_graph_is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

void node_graph_paint_polyline(ui::Painter& painter, const std::vector<Vec2>& points,
                               Stroke stroke) {
  painter.line(points, stroke);
}

void node_graph_paint_dashed_path(ui::Painter& painter, const std::vector<Vec2>& points,
                                  Stroke stroke, bool solid) {
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    // Gaps are counted in segments, so dash length follows the point spacing. A 33-point curve has
    // 32 segments, of which 10 are skipped.
    if (!solid && i % 3 == 2) continue;
    painter.line_segment(points[i], points[i + 1], stroke);
  }
}

void node_graph_paint_cable(ui::Painter& painter, const std::vector<Vec2>& points, Vec2 free_end) {
  // The dark line goes first and shows as a rim 1.75 wide on either side of the white one.
  painter.line(points, Stroke{6.0f, Color32::from_premultiplied(0, 0, 0, 0xaa)});
  painter.line(points, Stroke{2.5f, Color32::white()});
  painter.circle(free_end, 5.0f, Color32::transparent(), Stroke{2.0f, Color32::white()});
}

void node_graph_paint_port_dot(ui::Painter& painter, Vec2 center, float radius, Color32 fill,
                               Color32 outline) {
  painter.circle(center, radius, fill, Stroke{});
  painter.circle(center, radius, Color32::transparent(), Stroke{1.1f, outline});
}

void node_graph_paint_node_box(ui::Painter& painter, Rect rect, float zoom, bool selected,
                               const DataKitPalette& palette) {
  // Rounding after the clamp leaves 2, 3 or 4: a height of 30 gives 2.4 and then 2, a height of 10
  // is raised to 1.5 and rounds to 2, and 60 is capped at 4.
  const float radius = std::round(std::clamp(rect.height() * 0.08f, 1.5f, 4.0f));
  const CornerRadius corners = CornerRadius::same(radius);
  const Color32 fill = selected ? palette.node_fill_accent : palette.node_fill;
  const Stroke border = selected ? Stroke{zoom < 0.5f ? 1.5f : 1.75f, palette.border_accent}
                                 : Stroke{1.0f, palette.border};
  painter.rect_filled(rect, corners, fill);
  painter.rect_stroke(rect, corners, border, StrokeKind::Inside);
}

void node_graph_paint_header_rule(ui::Painter& painter, Rect header, Color32 color) {
  // Narrow headers get no rule, nor does one whose width is NaN. At 48 the rule is 32 long after
  // the insets.
  if (!(header.width() >= 48.0f)) return;
  // The colour is premultiplied, so fading scales all four channels; alpha alone would leave it
  // too bright.
  const Color32 faded =
      Color32::from_premultiplied(scaled_channel(color.r, 0.65f), scaled_channel(color.g, 0.65f),
                                  scaled_channel(color.b, 0.65f), scaled_channel(color.a, 0.65f));
  painter.line_segment({header.min.x + 8.0f, header.max.y}, {header.max.x - 8.0f, header.max.y},
                       Stroke{0.75f, faded});
}

NodeGraphLabel node_graph_layout_label(ui::Context& context, std::string_view text, float font_size,
                                       Vec2 available, Color32 color) {
  const ui::Fonts& fonts = context.fonts();
  const float ppp = context.graphics().pixels_per_point();
  const ui::FontId font{font_size, "proportional"};
  ui::TextLayout probe_layout;
  probe_layout.pixels_per_point = ppp;
  // Measures the height of one row at this size, which decides below whether two rows are allowed.
  // If it is 15, a box 30 high gets two rows and one 29 high gets one.
  const float line_height = ui::layout_text(fonts, "Ag", font, color, probe_layout)->size.y;
  ui::TextLayout layout;
  layout.wrap_width = available.x;
  layout.break_anywhere = true;
  layout.max_rows = available.y >= 2.0f * line_height ? 2 : 1;
  layout.overflow_character = kEllipsis;
  layout.pixels_per_point = ppp;
  NodeGraphLabel label;
  label.galley = centred_rows(ui::layout_text(fonts, text, font, color, layout));
  label.shortened = label.galley->elided;
  label.font_size = font_size;
  return label;
}

std::optional<NodeGraphLabel> node_graph_fit_label(ui::Context& context, std::string_view label,
                                                   std::optional<std::string_view> short_label,
                                                   Rect rect, Color32 color) {
  // Leaves 4 free at each side and 1 above and below when the label is centred.
  const Vec2 available{rect.width() - 8.0f, rect.height() - 2.0f};
  if (!(std::isfinite(available.x) && available.x > 0.0f && std::isfinite(available.y) &&
        available.y > 0.0f)) {
    return std::nullopt;
  }
  // The larger size needs height and width together: 13 only from a height of 70 and a rect width
  // of 120, which leaves 112 available.
  float first_size = rect.height() >= 70.0f ? 13.0f : 12.0f;
  if (available.x < 112.0f) first_size = 12.0f;
  struct Candidate {
    std::string_view text;
    float size;
  };
  std::array<Candidate, 5> candidates{{{label, first_size},
                                       {label, 12.0f},
                                       {label, 10.5f},
                                       {short_label.value_or(""), 12.0f},
                                       {short_label.value_or(""), 10.5f}}};
  // Without a short label the last two entries are empty placeholders and are not tried.
  const std::size_t count = short_label ? 5 : 3;
  for (std::size_t i = 0; i < count; ++i) {
    if (is_blank(candidates[i].text)) continue;
    NodeGraphLabel laid =
        node_graph_layout_label(context, candidates[i].text, candidates[i].size, available, color);
    // Shortened layouts are passed over in this round, so a whole short label wins over a cut full
    // one.
    if (!laid.shortened && fits(laid, available)) return laid;
  }
  // Nothing fits whole: a narrow node prefers its short label, shortened.
  const bool short_usable = short_label && !is_blank(*short_label);
  // In a wider node the full label is cut even if a short one exists; the limit of 72 corresponds
  // to a rect width of 80.
  const std::string_view text = available.x < 72.0f && short_usable ? *short_label : label;
  if (is_blank(text)) return std::nullopt;
  // Elided text is accepted now, but `fits` still asks for a visible glyph, so a box with room for
  // the ellipsis alone ends with no label.
  for (const float size : {12.0f, 10.5f}) {
    NodeGraphLabel laid = node_graph_layout_label(context, text, size, available, color);
    if (fits(laid, available)) return laid;
  }
  return std::nullopt;
}

}  // namespace veltrane::kit
