/*
 * Paints each kit surface decoration into a recording graphics list and reads back the shapes it
 * left. A test builds a fresh PaintSeam, calls one paint function through its painter, then
 * inspects the recorded rect, segment or mesh. The corner inset and elevation shadow functions
 * return values instead and are checked without a painter. Expected numbers are written out by
 * hand, so a change to a rounding rule, a size cutoff or the vertex order shows up here as a
 * failure.
 */
#include "kit/ui/theme/surface.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>
#include <vector>

namespace veltrane::kit {
namespace {

using ui::ClippedShape;
using ui::Graphics;
using ui::LayerId;
using ui::MeshShape;
using ui::RectShape;
using ui::SegmentShape;
using ui::Vec2;

// A painter over its own shape list, with a recognisable white texel.
struct PaintSeam {
  Graphics graphics;
  // Must stay declared after graphics: members are initialised in declaration order, and the
  // painter is constructed from graphics.
  Painter painter;
  PaintSeam()
      : painter(graphics, LayerId::background(), Rect{{-1000.0f, -1000.0f}, {1000.0f, 1000.0f}}) {
    // Neither coordinate is 0 or 1 and the two differ, so a mesh that leaves its uv at a default
    // or swaps the axes is noticed.
    graphics.set_white_uv({0.25f, 0.75f});
  }
  const std::vector<ClippedShape>& shapes() { return graphics.list(LayerId::background()); }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A wrong count
  // therefore does not stop here: with an empty list at(0) throws, and a shape of another kind
  // makes std::get throw, so the test fails without reading invalid memory. The seam must outlive
  // the returned reference.
  const ui::Mesh& only_mesh() {
    EXPECT_EQ(shapes().size(), 1u);
    return *std::get<MeshShape>(shapes().at(0).shape).mesh;
  }
};

// The two ends differ in red and blue and share green 40, which gives the gradient tests one
// rising, one falling and one constant channel.
const Color32 kTop = Color32::opaque(0, 40, 200);
const Color32 kBottom = Color32::opaque(255, 40, 100);

TEST(GradientRect, DegenerateInputsPaintPlainOrNothing) {
  {
    PaintSeam seam;
    // With equal end colours there is nothing to blend, so a plain filled rect is expected in
    // place of a mesh, with its radius passed through and no stroke.
    kit_paint_gradient_rect(seam.painter, Rect{{0, 0}, {50, 20}}, CornerRadius::same(4), kTop,
                            kTop);
    ASSERT_EQ(seam.shapes().size(), 1u);
    const auto& rect = std::get<RectShape>(seam.shapes()[0].shape);
    EXPECT_EQ(rect.fill, kTop);
    EXPECT_EQ(rect.radius, CornerRadius::same(4));
    EXPECT_TRUE(rect.stroke.is_empty());
  }
  // One side of 0.5 or a negative width is enough to suppress painting, even when the other side
  // is large. A height of exactly 1 is still painted, as OnePointTallTakesTheBottomColour shows.
  for (Rect thin : {Rect{{0, 0}, {0.5f, 20}}, Rect{{0, 0}, {50, 0.5f}}, Rect{{0, 0}, {-3, 20}}}) {
    PaintSeam seam;
    kit_paint_gradient_rect(seam.painter, thin, CornerRadius::same(4), kTop, kBottom);
    EXPECT_TRUE(seam.shapes().empty());
  }
}

TEST(GradientRect, SquareCornersGiveEdgeRowsAndThirtyOneMiddleRows) {
  PaintSeam seam;
  const Rect r{{10, 20}, {110, 48}};
  kit_paint_gradient_rect(seam.painter, r, CornerRadius{}, kTop, kBottom);
  const ui::Mesh& mesh = seam.only_mesh();
  // Each row has two vertices, so 66 means 33 rows: the top edge, 31 between and the bottom edge.
  // The 32 bands between neighbouring rows take two triangles each, hence six indices per band.
  ASSERT_EQ(mesh.vertices.size(), 66u);
  EXPECT_EQ(mesh.indices.size(), 32u * 6u);
  EXPECT_TRUE(mesh.is_valid());
  // Steps by two because a row is stored as its left vertex followed by its right one; i / 2 is
  // the row number. Both ends of a row must match in height and colour, which keeps the gradient
  // purely vertical.
  for (std::size_t i = 0; i < mesh.vertices.size(); i += 2) {
    EXPECT_EQ(mesh.vertices[i].pos.x, 10.0f);
    EXPECT_EQ(mesh.vertices[i + 1].pos.x, 110.0f);
    EXPECT_EQ(mesh.vertices[i].pos.y, mesh.vertices[i + 1].pos.y);
    EXPECT_EQ(mesh.vertices[i].color, mesh.vertices[i + 1].color);
    EXPECT_EQ(mesh.vertices[i].uv.x, 0.25f);
    EXPECT_EQ(mesh.vertices[i].uv.y, 0.75f);
    if (i > 0) {
      // Strictly greater, so two rows at the same height, which would make a band of zero area,
      // are rejected. The colours below may repeat, since neighbouring rows can round to the same
      // byte.
      EXPECT_GT(mesh.vertices[i].pos.y, mesh.vertices[i - 2].pos.y);
      // Smoothstep runs one way: red rises, blue falls, green stays.
      EXPECT_GE(mesh.vertices[i].color.r, mesh.vertices[i - 2].color.r);
      EXPECT_LE(mesh.vertices[i].color.b, mesh.vertices[i - 2].color.b);
    }
  }
  EXPECT_EQ(mesh.vertices.front().pos.y, 20.0f);
  EXPECT_EQ(mesh.vertices.back().pos.y, 48.0f);
  EXPECT_EQ(mesh.vertices.front().color, kTop);
  EXPECT_EQ(mesh.vertices.back().color, kBottom);
  // The middle row (j = 16) sits at the centre, where smoothstep is one half:
  // 127.5 and 150 round half away from zero.
  EXPECT_EQ(mesh.vertices[32].pos.y, 34.0f);
  EXPECT_EQ(mesh.vertices[32].color, Color32::opaque(128, 40, 150));
  // At a quarter of the height smoothstep gives 0.15625: 255·0.15625 = 39.84.
  EXPECT_EQ(mesh.vertices[16].pos.y, 27.0f);
  // Blue falls by 100 · 0.15625 = 15.625 from 200, giving 184.375, which rounds to 184. Vertex 16
  // is the left end of row 8, a quarter of the 32 bands.
  EXPECT_EQ(mesh.vertices[16].color, Color32::opaque(40, 40, 184));
  // The first pair of triangles spans rows 0 and 1.
  EXPECT_EQ(std::vector<std::uint32_t>(mesh.indices.begin(), mesh.indices.begin() + 6),
            (std::vector<std::uint32_t>{0, 1, 3, 0, 3, 2}));
}

TEST(GradientRect, RadiiLimitedToHalfTheShorterSide) {
  PaintSeam seam;
  const Rect pill{{0, 0}, {100, 10}};
  // The requested radius of 12 exceeds half the height, so it is cut to 5 and the two arcs meet at
  // y = 5. Nine rows above and nine below with one shared make 17 rows, or 34 vertices.
  kit_paint_gradient_rect(seam.painter, pill, CornerRadius::same(12), kTop, kBottom);
  const ui::Mesh& mesh = seam.only_mesh();
  // Nine arc rows each, sharing the centre row; no middle band.
  ASSERT_EQ(mesh.vertices.size(), 34u);
  float widest_inset = 0.0f;
  for (std::size_t i = 0; i < mesh.vertices.size(); i += 2) {
    widest_inset = std::max(widest_inset, mesh.vertices[i].pos.x - pill.min.x);
    // The left and right insets must agree within a tolerance, because they are recovered by
    // subtraction from coordinates of different size.
    EXPECT_NEAR(mesh.vertices[i].pos.x - pill.min.x, pill.max.x - mesh.vertices[i + 1].pos.x,
                1e-4f);
  }
  EXPECT_FLOAT_EQ(widest_inset, 5.0f);
  // Vertex 16 starts row 8, the shared centre row. The arcs end there, so its inset is 0 and the
  // row spans the full width.
  EXPECT_FLOAT_EQ(mesh.vertices[16].pos.y, 5.0f);
  EXPECT_FLOAT_EQ(mesh.vertices[16].pos.x, 0.0f);
}

TEST(GradientRect, OnePointTallTakesTheBottomColour) {
  PaintSeam seam;
  // Only the two edge rows remain at this height, and both carry the bottom colour instead of
  // running from kTop to kBottom.
  kit_paint_gradient_rect(seam.painter, Rect{{0, 0}, {40, 1}}, CornerRadius{}, kTop, kBottom);
  const ui::Mesh& mesh = seam.only_mesh();
  ASSERT_EQ(mesh.vertices.size(), 4u);
  for (const ui::Vertex& v : mesh.vertices) EXPECT_EQ(v.color, kBottom);
}

TEST(CornerInset, LiesOnTheCornerCircle) {
  for (float r : {3.0f, 6.0f, 12.5f}) {
    for (float a = 0.0f; a < r; a += 0.25f) {
      // The arguments are the distances to the top and bottom edges, then the top and bottom
      // radii. The far distance of 100 and the zero radius keep the other corner out of the
      // result.
      const float inset = kit_corner_inset(a, 100.0f, r, 0.0f);
      // The point (inset, a) is on the circle of radius r centred at (r, r).
      const float dx = r - inset;
      const float dy = r - a;
      EXPECT_NEAR(dx * dx + dy * dy, r * r, 1e-3f * r * r) << r << " " << a;
      // Mirrored at the bottom edge.
      EXPECT_FLOAT_EQ(kit_corner_inset(100.0f, a, 0.0f, r), inset);
    }
    // At a distance equal to the radius the arc has ended, so the inset is exactly 0. The loop
    // above stops short of this point.
    EXPECT_EQ(kit_corner_inset(r, 100.0f, r, 0.0f), 0.0f);
  }
  // A radius of 0.2 counts as square: the circle formula would give an inset of 0.2 at the edge,
  // but 0 is expected.
  EXPECT_EQ(kit_corner_inset(0.0f, 100.0f, 0.2f, 0.0f), 0.0f);
  // Both corners reach the row: the larger inset wins.
  EXPECT_FLOAT_EQ(kit_corner_inset(1.0f, 2.0f, 4.0f, 4.0f),
                  std::max(kit_corner_inset(1.0f, 100.0f, 4.0f, 0.0f),
                           kit_corner_inset(100.0f, 2.0f, 0.0f, 4.0f)));
}

TEST(TopSheen, RunsInsideTheCornersWithReducedAlpha) {
  {
    PaintSeam seam;
    kit_paint_top_sheen(seam.painter, Rect{{10, 10}, {70, 40}}, CornerRadius::same(6),
                        Color32::white());
    ASSERT_EQ(seam.shapes().size(), 1u);
    const auto& seg = std::get<SegmentShape>(seam.shapes()[0].shape);
    // The line starts and ends one radius in from the sides, 10 + 6 and 70 − 6, and lies one point
    // below the top edge at 10.
    EXPECT_EQ(seg.a.x, 16.0f);
    EXPECT_EQ(seg.b.x, 64.0f);
    EXPECT_EQ(seg.a.y, 11.0f);
    EXPECT_EQ(seg.b.y, 11.0f);
    EXPECT_EQ(seg.stroke.width, 1.0f);
    // 255 · 0.55 = 140.25.
    EXPECT_EQ(seg.stroke.color, Color32::from_straight(255, 255, 255, 140));
  }
  {
    PaintSeam seam;
    kit_paint_top_sheen(seam.painter, Rect{{0, 0}, {60, 30}}, CornerRadius{},
                        Color32::from_premultiplied(1, 1, 1, 1));
    ASSERT_EQ(seam.shapes().size(), 1u);
    // Alpha 1 scaled by 0.55 is 0.55; truncation would make the line vanish, yet alpha 1 is
    // expected.
    EXPECT_EQ(std::get<SegmentShape>(seam.shapes()[0].shape).stroke.color.a, 1);
  }
  struct Absent {
    Rect rect;
    float radius;
    Color32 color;
  };
  // Each row fails for its own reason: too narrow, too low, fully transparent, or corners of
  // radius 9 that leave just 2 of the 20 points between them.
  for (const Absent& c : {Absent{{{0, 0}, {4, 30}}, 0, Color32::white()},
                          Absent{{{0, 0}, {60, 3}}, 0, Color32::white()},
                          Absent{{{0, 0}, {60, 30}}, 0, Color32::transparent()},
                          Absent{{{0, 0}, {20, 30}}, 9, Color32::white()}}) {
    PaintSeam seam;
    kit_paint_top_sheen(seam.painter, c.rect, CornerRadius::same(c.radius), c.color);
    EXPECT_TRUE(seam.shapes().empty()) << c.rect.width() << "x" << c.rect.height();
  }
}

TEST(SoftShadow, TransparentOrTinyPaintsNothing) {
  const ui::Shadow shadow{{0, 4}, 12, 2, Color32::from_premultiplied(0, 0, 0, 60)};
  {
    PaintSeam seam;
    kit_paint_soft_shadow(seam.painter, Rect{{0, 0}, {40, 20}}, CornerRadius::same(6), shadow);
    ASSERT_EQ(seam.shapes().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<MeshShape>(seam.shapes()[0].shape));
  }
  ui::Shadow clear = shadow;
  clear.color = Color32::transparent();
  // Both calls share this seam, so the final empty check covers the transparent colour and the
  // one-point-wide rect together. The block above shows that the same shadow does paint at a
  // normal size.
  PaintSeam seam;
  kit_paint_soft_shadow(seam.painter, Rect{{0, 0}, {40, 20}}, CornerRadius::same(6), clear);
  kit_paint_soft_shadow(seam.painter, Rect{{0, 0}, {1, 20}}, CornerRadius::same(6), shadow);
  EXPECT_TRUE(seam.shapes().empty());
}

TEST(ElevationShadow, StrengthTable) {
  const Rect r{{0, 0}, {100, 60}};
  struct Case {
    float strength;
    bool dark;
    bool present;
    float offset_y;
    float blur;
    std::uint8_t alpha;
  };
  // Strength 0.01 gives no shadow and 0.011 does, so the cutoff itself is excluded. NaN compares
  // false with any number, so a test for small values alone would let it through. Strength 7 gives
  // the same result as 1. Alpha scales from 96 in dark and 24 in light: 0.011 · 96 = 1.056 becomes
  // 1, and 0.5 · 24 becomes 12.
  const Case cases[] = {
      {0.01f, true, false, 0, 0, 0},  {-1.0f, true, false, 0, 0, 0},
      {NAN, false, false, 0, 0, 0},   {0.011f, true, true, 5, 28, 1},
      {0.5f, true, true, 8, 28, 48},  {1.0f, true, true, 10, 28, 96},
      {7.0f, true, true, 10, 28, 96}, {0.5f, false, true, 6, 24, 12},
      {1.0f, false, true, 8, 24, 24},
  };
  for (const Case& c : cases) {
    const auto shape = kit_elevation_shadow(r, 8, c.dark, c.strength);
    ASSERT_EQ(shape.has_value(), c.present) << c.strength;
    // The assertion above has already matched presence with the table, so skipping here cannot
    // hide a shadow that should exist.
    if (!shape) continue;
    EXPECT_EQ(shape->shadow.offset.x, 0.0f);
    EXPECT_EQ(shape->shadow.offset.y, c.offset_y) << c.strength;
    EXPECT_EQ(shape->shadow.blur, c.blur);
    EXPECT_EQ(shape->shadow.spread, 0.0f);
    EXPECT_EQ(shape->shadow.color, Color32::from_premultiplied(0, 0, 0, c.alpha)) << c.strength;
    EXPECT_EQ(shape->radius, CornerRadius::same(8));
    EXPECT_EQ(shape->rect, r);
  }
}

TEST(PaintElevation, EdgeAndDarkHighlight) {
  {
    PaintSeam seam;
    paint_kit_elevation(seam.painter, Rect{{0, 0}, {60, 40}}, 10, kit_dark_theme(), 1.0f);
    // The order matters to the checks below: the edge is recorded first and the highlight second,
    // which places the highlight on top.
    ASSERT_EQ(seam.shapes().size(), 2u);
    const auto& edge = std::get<RectShape>(seam.shapes()[0].shape);
    EXPECT_EQ(edge.fill, Color32::transparent());
    EXPECT_EQ(edge.stroke.width, 1.0f);
    EXPECT_EQ(edge.stroke_kind, ui::StrokeKind::Inside);
    EXPECT_EQ(edge.stroke.color, kit_color_lerp(kit_dark_theme().border, Color32::white(), 0.07f));
    const auto& line = std::get<SegmentShape>(seam.shapes()[1].shape);
    EXPECT_EQ(line.a, (Vec2{10, 1}));
    EXPECT_EQ(line.b, (Vec2{50, 1}));
    EXPECT_EQ(line.stroke.color, Color32::from_straight(255, 255, 255, 16));
  }
  {
    // 24 wide is not more than 2·10 + 8: no highlight.
    PaintSeam seam;
    paint_kit_elevation(seam.painter, Rect{{0, 0}, {24, 40}}, 10, kit_dark_theme(), 1.0f);
    EXPECT_EQ(seam.shapes().size(), 1u);
  }
  {
    // Light: the edge (15, 23, 42) at alpha 24, faded to alpha 12. Its
    // premultiplied bytes (1, 2, 4) read back as straight (11, 21, 43).
    PaintSeam seam;
    // This rect is wide enough for a highlight, 200 against 2·4 + 8, so the single shape shows
    // that light mode paints the edge alone.
    paint_kit_elevation(seam.painter, Rect{{0, 0}, {200, 40}}, 4, kit_light_theme(), 0.5f);
    ASSERT_EQ(seam.shapes().size(), 1u);
    // For red, 15 · 24 / 255 = 1.41 is stored as 1, and 1 · 255 / 24 = 10.6 reads back as 11. The
    // fade works from these read-back values.
    EXPECT_EQ(std::get<RectShape>(seam.shapes()[0].shape).stroke.color,
              Color32::from_straight(11, 21, 43, 12));
  }
  {
    PaintSeam seam;
    // Strength 0.01 suppresses the edge and the highlight as well, matching the cutoff of
    // kit_elevation_shadow.
    paint_kit_elevation(seam.painter, Rect{{0, 0}, {200, 40}}, 4, kit_dark_theme(), 0.01f);
    EXPECT_TRUE(seam.shapes().empty());
  }
}

}  // namespace
}  // namespace veltrane::kit
