// Node-graph geometry against independent references, the painters'
// shapes at the painter seam, and label fitting with the kit's fonts.
#include "kit/data/node_graph/node_graph.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/style.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::kit {
namespace {

using ui::Stroke;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct NodeGraphCanvas {
  ui::Graphics graphics;
  ui::Painter painter{graphics, ui::LayerId::background(), {{-1e6f, -1e6f}, {1e6f, 1e6f}}};
  const std::vector<ui::ClippedShape>& shapes() { return graphics.list(ui::LayerId::background()); }
  template <class T>
  std::vector<T> all() {
    std::vector<T> out;
    for (const ui::ClippedShape& s : shapes()) {
      if (const T* t = std::get_if<T>(&s.shape)) out.push_back(*t);
    }
    return out;
  }
};

// The cubic in double precision from its Bernstein form.
Vec2 bernstein(Vec2 p0, double handle, Vec2 p3, double t) {
  const double u = 1.0 - t;
  const double x = u * u * u * p0.x + 3 * u * u * t * (p0.x + handle) +
                   3 * u * t * t * (p3.x - handle) + t * t * t * p3.x;
  const double y =
      u * u * u * p0.y + 3 * u * u * t * p0.y + 3 * u * t * t * p3.y + t * t * t * p3.y;
  return {static_cast<float>(x), static_cast<float>(y)};
}

TEST(NodeGraphCableCurve, MatchesTheBernsteinCubicWithClampedHandles) {
  struct Case {
    const char* name;
    Vec2 from;
    Vec2 to;
    double handle;
  };
  const Case cases[] = {
      {"10 apart: handle 45", {0, 0}, {10, 40}, 45.0},
      {"1000 apart: handle 180", {100, 20}, {1100, -30}, 180.0},
      {"200 apart: half the distance", {0, 0}, {200, 100}, 100.0},
      {"backwards: S-curve", {500, 0}, {100, 80}, 180.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Vec2> points = node_graph_cable_curve(c.from, c.to);
    ASSERT_EQ(points.size(), 33u);
    EXPECT_EQ(points.front(), c.from);
    EXPECT_EQ(points.back(), c.to);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Vec2 want = bernstein(c.from, c.handle, c.to, static_cast<double>(i) / 32.0);
      EXPECT_NEAR(points[i].x, want.x, 1e-3) << i;
      EXPECT_NEAR(points[i].y, want.y, 1e-3) << i;
    }
  }
  // Backwards, the cable still leaves to the right and enters from the left.
  const std::vector<Vec2> s = node_graph_cable_curve({500, 0}, {100, 80});
  EXPECT_GT(s[1].x, 500.0f);
  EXPECT_LT(s[31].x, 100.0f);
}

TEST(NodeGraphRoute, EightPointsPerLegThenTheFinalPoint) {
  const std::vector<Vec2> corners{{0, 0}, {80, 0}, {80, 40}, {160, 40}, {160, 0}, {240, 0}};
  const std::vector<Vec2> routed = node_graph_route_points(corners, Vec2{240, 0});
  ASSERT_EQ(routed.size(), 41u);
  EXPECT_EQ(routed[8], (Vec2{80, 0}));
  EXPECT_EQ(routed[9], (Vec2{80, 5}));
  EXPECT_EQ(routed.back(), (Vec2{240, 0}));
  const std::vector<Vec2> open = node_graph_route_points(corners, std::nullopt);
  ASSERT_EQ(open.size(), 40u);
  EXPECT_EQ(open.back(), (Vec2{230, 0}));
  EXPECT_TRUE(node_graph_route_points({{1, 1}}, std::nullopt).empty());
}

TEST(NodeGraphCurveDistance, SegmentsZeroLengthNaNAndShortLists) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<Vec2> points;
    Vec2 query;
    float start;
    float want;
  };
  const Case cases[] = {
      {"perpendicular foot inside", {{0, 0}, {10, 0}}, {5, 3}, inf, 3.0f},
      {"past the end measures to the end", {{0, 0}, {10, 0}}, {13, 4}, inf, 5.0f},
      {"zero-length segment measures to its point", {{2, 2}, {2, 2}}, {5, 6}, inf, 5.0f},
      {"start value wins when smaller", {{0, 0}, {10, 0}}, {5, 3}, 1.0f, 1.0f},
      {"one point returns the start", {{0, 0}}, {5, 3}, 7.0f, 7.0f},
      {"no points return the start", {}, {5, 3}, inf, inf},
      {"NaN segment ignored", {{kNaN, 0}, {0, 0}, {0, 10}}, {4, 5}, inf, 4.0f},
      {"polyline minimum", {{0, 0}, {10, 0}, {10, 10}}, {12, 5}, inf, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(node_graph_curve_distance(c.points, c.query, c.start), c.want);
  }
}

TEST(NodeGraphPortRect, InputAndOutputAtTwoZooms) {
  const ui::Rect node{{100, 50}, {300, 250}};
  const NodePortMetrics m{20.0f, 30.0f, 10.0f};
  struct Case {
    PortSide side;
    std::uint32_t index;
    float zoom;
    ui::Rect want;
  };
  // zoom 0.5: w 5, pad 2, cy = (1.5 × 20 + 30) × 0.5 + 50 = 80, half row 5.
  // zoom 2: w 20, pad 4, cy = (0.5 × 20 + 30) × 2 + 50 = 130, half row 20.
  const Case cases[] = {
      {PortSide::Input, 1, 0.5f, {{100.0f - 2.0f, 75}, {105.0f + 2.0f, 85}}},
      {PortSide::Output, 1, 0.5f, {{295.0f - 2.0f, 75}, {300.0f + 2.0f, 85}}},
      {PortSide::Input, 0, 2.0f, {{96, 110}, {124, 150}}},
      {PortSide::Output, 0, 2.0f, {{276, 110}, {304, 150}}},
  };
  for (const Case& c : cases) {
    const ui::Rect r = node_graph_port_rect(node, m, c.index, c.side, c.zoom);
    EXPECT_FLOAT_EQ(r.min.x, c.want.min.x);
    EXPECT_FLOAT_EQ(r.max.x, c.want.max.x);
    EXPECT_FLOAT_EQ(r.min.y, c.want.min.y);
    EXPECT_FLOAT_EQ(r.max.y, c.want.max.y);
  }
}

TEST(NodeGraphFitView, NoFitCasesSmallContentAndMargins) {
  EXPECT_FALSE(node_graph_fit_view({{0, 0}, {36, 500}}, {{0, 0}, {10, 10}}));
  EXPECT_FALSE(node_graph_fit_view({{0, 0}, {500, 500}}, {{5, 5}, {5, 10}}));
  EXPECT_FALSE(node_graph_fit_view({{kNaN, 0}, {500, 500}}, {{0, 0}, {10, 10}}));
  EXPECT_FALSE(node_graph_fit_view({{0, 0}, {500, 500}}, {{kNaN, 0}, {10, 10}}));
  const auto small = node_graph_fit_view({{0, 0}, {536, 436}}, {{10, 10}, {20, 20}});
  ASSERT_TRUE(small);
  EXPECT_EQ(small->scale, 2.0f);
  EXPECT_FLOAT_EQ(small->offset_x, (536.0f - 20.0f) / 2.0f - 20.0f);
  // Wide content: 18 points on the limiting sides, centred on the other.
  const ui::Rect viewport{{40, 60}, {540, 360}};
  const ui::Rect content{{-100, 0}, {1900, 100}};
  const auto fit = node_graph_fit_view(viewport, content);
  ASSERT_TRUE(fit);
  EXPECT_FLOAT_EQ(fit->scale, 464.0f / 2000.0f);
  EXPECT_NEAR(viewport.min.x + fit->offset_x + content.min.x * fit->scale, viewport.min.x + 18.0f,
              1e-3);
  EXPECT_NEAR(viewport.min.x + fit->offset_x + content.max.x * fit->scale, viewport.max.x - 18.0f,
              1e-3);
  const float top = viewport.min.y + fit->offset_y + content.min.y * fit->scale;
  const float bottom = viewport.min.y + fit->offset_y + content.max.y * fit->scale;
  EXPECT_NEAR(top - viewport.min.y, viewport.max.y - bottom, 1e-3);
}

TEST(NodeGraphPalette, IntegerMixesOfTheStyleColours) {
  const auto mix = [](Color32 a, Color32 b, int w) {
    const auto ch = [&](int x, int y) {
      return static_cast<std::uint8_t>(std::floor((w * y + (255 - w) * x) / 255.0 + 127.0 / 255.0));
    };
    return Color32::opaque(ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b));
  };
  const Color32 base = Color32::opaque(27, 27, 30);
  const Color32 text = Color32::opaque(230, 231, 232);
  const Color32 weak = Color32::from_premultiplied(100, 101, 102, 160);
  const Color32 border = Color32::opaque(60, 60, 60);
  const Color32 selection = Color32::opaque(0, 92, 128);
  const DataKitPalette p = data_kit_palette(base, text, weak, border, selection);
  EXPECT_EQ(p.background, base);
  EXPECT_EQ(p.node_fill, mix(base, text, 16));
  EXPECT_EQ(p.node_fill_accent, mix(mix(base, text, 16), selection, 14));
  EXPECT_EQ(p.text, text);
  EXPECT_EQ(p.text_weak, weak);
  EXPECT_EQ(p.label, mix(weak, text, 160));
  EXPECT_EQ(p.border, mix(border, text, 20));
  EXPECT_EQ(p.border_accent, mix(selection, text, 64));
  EXPECT_EQ(data_kit_mix(Color32::black(), Color32::white(), 255), Color32::white());
  EXPECT_EQ(data_kit_mix(Color32::transparent(), Color32::transparent(), 0).a, 255);

  ui::Context context;
  const ui::Visuals& v = context.style()->visuals;
  EXPECT_EQ(data_kit_palette_from_ctx(context).background, v.panel_fill);
  EXPECT_EQ(data_kit_palette_from_ctx(context).text, v.text_color());
}

TEST(NodeGraphPaint, DashedPathLeavesOutEveryThirdSegment) {
  NodeGraphCanvas canvas;
  std::vector<Vec2> points;
  for (int i = 0; i < 7; ++i) points.push_back({static_cast<float>(10 * i), 0});
  const Stroke stroke{2.0f, Color32::white()};
  node_graph_paint_dashed_path(canvas.painter, points, stroke, false);
  const auto segments = canvas.all<ui::SegmentShape>();
  ASSERT_EQ(segments.size(), 4u);
  const float starts[] = {0, 10, 30, 40};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(segments[i].a.x, starts[i]);
  node_graph_paint_dashed_path(canvas.painter, points, stroke, true);
  EXPECT_EQ(canvas.all<ui::SegmentShape>().size(), 4u + 6u);
  node_graph_paint_dashed_path(canvas.painter, {{0, 0}}, stroke, true);
  EXPECT_EQ(canvas.all<ui::SegmentShape>().size(), 10u);
}

TEST(NodeGraphPaint, NodeBoxRadiusAndBorders) {
  const DataKitPalette p =
      data_kit_palette(Color32::gray(20), Color32::gray(220), Color32::gray(120), Color32::gray(60),
                       Color32::opaque(0, 90, 200));
  struct Case {
    float height;
    float zoom;
    bool selected;
    float radius;
    Stroke border;
    Color32 fill;
  };
  const Case cases[] = {
      {10, 1.0f, false, 2.0f, {1.0f, p.border}, p.node_fill},
      {100, 1.0f, false, 4.0f, {1.0f, p.border}, p.node_fill},
      {40, 0.4f, true, 3.0f, {1.5f, p.border_accent}, p.node_fill_accent},
      {40, 0.5f, true, 3.0f, {1.75f, p.border_accent}, p.node_fill_accent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    NodeGraphCanvas canvas;
    node_graph_paint_node_box(canvas.painter, {{0, 0}, {120, c.height}}, c.zoom, c.selected, p);
    const auto rects = canvas.all<ui::RectShape>();
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].radius, ui::CornerRadius::same(c.radius));
    EXPECT_EQ(rects[0].fill, c.fill);
    EXPECT_TRUE(rects[0].stroke.is_empty());
    EXPECT_EQ(rects[1].stroke, c.border);
    EXPECT_EQ(rects[1].stroke_kind, ui::StrokeKind::Inside);
    EXPECT_EQ(rects[1].fill.a, 0);
  }
}

TEST(NodeGraphPaint, HeaderRuleCableAndPortDot) {
  NodeGraphCanvas canvas;
  const Color32 colour = Color32::from_premultiplied(200, 100, 20, 200);
  node_graph_paint_header_rule(canvas.painter, {{0, 0}, {40, 20}}, colour);
  EXPECT_TRUE(canvas.shapes().empty());
  node_graph_paint_header_rule(canvas.painter, {{0, 0}, {48, 20}}, colour);
  const auto rule = canvas.all<ui::SegmentShape>();
  ASSERT_EQ(rule.size(), 1u);
  EXPECT_EQ(rule[0].a, (Vec2{8, 20}));
  EXPECT_EQ(rule[0].b, (Vec2{40, 20}));
  EXPECT_EQ(rule[0].stroke, (Stroke{0.75f, Color32::from_premultiplied(130, 65, 13, 130)}));

  NodeGraphCanvas cable;
  node_graph_paint_cable(cable.painter, node_graph_cable_curve({0, 0}, {100, 50}), {100, 50});
  const auto paths = cable.all<ui::PathShape>();
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].stroke, (Stroke{6.0f, Color32::from_premultiplied(0, 0, 0, 0xaa)}));
  EXPECT_EQ(paths[1].stroke, (Stroke{2.5f, Color32::white()}));
  const auto ring = cable.all<ui::CircleShape>();
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0].radius, 5.0f);
  EXPECT_EQ(ring[0].fill.a, 0);
  EXPECT_EQ(ring[0].stroke, (Stroke{2.0f, Color32::white()}));

  NodeGraphCanvas dot;
  node_graph_paint_port_dot(dot.painter, {5, 5}, 4.0f, Color32::gray(90), Color32::gray(200));
  const auto circles = dot.all<ui::CircleShape>();
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_EQ(circles[0].fill, Color32::gray(90));
  EXPECT_EQ(circles[1].stroke, (Stroke{1.1f, Color32::gray(200)}));
}

std::string shown_text(const ui::Galley& galley) {
  std::u32string out;
  for (const ui::Row& row : galley.rows) {
    for (const ui::Glyph& g : row.glyphs) out.push_back(g.chr);
  }
  std::string utf8;
  for (const char32_t c : out) {
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else {
      utf8 += "\xE2\x80\xA6";  // only the ellipsis occurs here
    }
  }
  return utf8;
}

class NodeGraphLabelFit : public ::testing::Test {
 protected:
  NodeGraphLabelFit() { install_kit_fonts(context); }
  ui::Context context;
};

TEST_F(NodeGraphLabelFit, FullLabelShortLabelAndFallback) {
  const Color32 c = Color32::white();
  // Room for the full label at the first size: 13 in a 70-high box.
  const auto full = node_graph_fit_label(context, "Filter", "F", {{0, 0}, {200, 80}}, c);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->font_size, 13.0f);
  EXPECT_EQ(shown_text(*full->galley), "Filter");
  // The full label only fits shortened: refused in the first pass, so the
  // short label wins whole.
  const auto abbreviated =
      node_graph_fit_label(context, "Oscillator bank with detune", "Osc", {{0, 0}, {60, 20}}, c);
  ASSERT_TRUE(abbreviated);
  EXPECT_FALSE(abbreviated->shortened);
  EXPECT_EQ(shown_text(*abbreviated->galley), "Osc");
  // Neither fits whole: a 60-wide node shows its short label shortened.
  const auto fallback =
      node_graph_fit_label(context, "Oscillator bank", "Oscillators", {{0, 0}, {60, 20}}, c);
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(fallback->shortened);
  const std::string text = shown_text(*fallback->galley);
  EXPECT_EQ(text.substr(0, 3), "Osc");
  EXPECT_EQ(text.substr(text.size() - 3), "\xE2\x80\xA6");
  EXPECT_LE(fallback->galley->size.x, 52.0f);
}

TEST_F(NodeGraphLabelFit, TwoRowsWhenTallEnoughEachCentred) {
  const NodeGraphLabel two =
      node_graph_layout_label(context, "Wavefolder stage", 12.0f, {70.0f, 40.0f}, Color32::white());
  ASSERT_EQ(two.galley->rows.size(), 2u);
  const ui::Rect first = two.galley->rows[0].rect;
  const ui::Rect second = two.galley->rows[1].rect;
  EXPECT_NEAR(first.center().x, second.center().x, 1e-3);
  EXPECT_NEAR(first.center().x, two.galley->size.x / 2.0f, 1e-3);
  // Too low for two rows: one row, shortened.
  const NodeGraphLabel one =
      node_graph_layout_label(context, "Wavefolder stage", 12.0f, {70.0f, 20.0f}, Color32::white());
  EXPECT_EQ(one.galley->rows.size(), 1u);
  EXPECT_TRUE(one.shortened);
}

TEST_F(NodeGraphLabelFit, BlankEmptyAndDegenerateBoxes) {
  const Color32 c = Color32::white();
  EXPECT_FALSE(
      node_graph_fit_label(context, "\u3000\u00a0 \t", std::nullopt, {{0, 0}, {200, 40}}, c));
  EXPECT_FALSE(node_graph_fit_label(context, "", "\u2028", {{0, 0}, {200, 40}}, c));
  EXPECT_FALSE(node_graph_fit_label(context, "Gain", "G", {{0, 0}, {8, 40}}, c));
  EXPECT_FALSE(node_graph_fit_label(context, "Gain", "G", {{0, 0}, {kNaN, 40}}, c));
  // Whatever is accepted shows a glyph that is neither white space nor "…".
  const auto tiny = node_graph_fit_label(context, "WWWW", std::nullopt, {{0, 0}, {14, 20}}, c);
  if (tiny) {
    const std::string text = shown_text(*tiny->galley);
    EXPECT_NE(text.find('W'), std::string::npos);
  }
}

TEST(NodeGraphWhiteSpace, TheUnicodeList) {
  const char32_t space[] = {0x09,   0x0a,   0x0d,   0x20,   0x85,   0xa0,   0x1680,
                            0x2000, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000};
  for (const char32_t c : space) EXPECT_TRUE(node_graph_is_white_space(c)) << std::hex << +c;
  const char32_t other[] = {0x08, 0x0e, 0x1f, 'a', 0x200b, 0x180e, 0x2026, 0xfeff};
  for (const char32_t c : other) EXPECT_FALSE(node_graph_is_white_space(c)) << std::hex << +c;
}

}  // namespace
}  // namespace veltrane::kit
