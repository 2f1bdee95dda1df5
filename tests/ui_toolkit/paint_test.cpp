// Colours and the painter, checked at the shape seam and on tessellated
// geometry (anti-aliasing off where exact bounds matter).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::ui {
namespace {

// sRGB transfer computed in double, independent of the code under test.
double srgb_to_linear(double s) {
  // Takes and returns values from 0 to 1. The two branches meet at 0.04045 / 12.92, about
  // 0.0031308, which is the threshold of the inverse below.
  return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}
double linear_to_srgb(double l) {
  return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
}

// Each colour channel becomes channel * alpha / 255, rounded to nearest. At alpha 0 the colour is
// lost for good, so 200, 100, 50 turns into zeros.
TEST(Color32, PremultipliesAndUndoesWithRounding) {
  struct Case {
    Color32 straight;
    Color32 premultiplied;
  };
  const Case cases[] = {
      {{255, 0, 0, 128}, {128, 0, 0, 128}}, {{200, 100, 50, 255}, {200, 100, 50, 255}},
      {{200, 100, 50, 0}, {0, 0, 0, 0}},    {{255, 255, 255, 1}, {1, 1, 1, 1}},
      {{101, 33, 7, 77}, {30, 10, 2, 77}},  // 30.50 - 0.002, 9.96, 2.11
  };
  for (const Case& c : cases) {
    const Color32 p =
        Color32::from_straight(c.straight.r, c.straight.g, c.straight.b, c.straight.a);
    EXPECT_EQ(p, c.premultiplied) << int(c.straight.r) << "," << int(c.straight.a);
  }
  // Back to straight: exact where alpha is high, within one step of the
  // precision lost at low alpha.
  for (int a : {255, 200, 128, 64}) {
    for (int v : {0, 1, 77, 128, 254, 255}) {
      const Color32 p = Color32::from_straight(v, v, v, a);
      const Color32 s = p.to_straight();
      // One premultiplied step stands for 255 / a straight steps, so the tolerance grows as alpha
      // falls. For v = 77 at alpha 64, 19.33 is stored as 19 and comes back as about 76, within
      // the allowed 3.98.
      EXPECT_NEAR(s.r, v, 255.0 / a) << v << " at alpha " << a;
      EXPECT_EQ(s.a, a);
    }
  }
  // Zero alpha has no straight colour to recover, and the division by alpha must not be reached
  // with it.
  EXPECT_EQ(Color32::from_premultiplied(0, 0, 0, 0).to_straight(), Color32::transparent());
}

TEST(Color32, LinearMultiplyScalesAlphaToo) {
  // A border scaled by 0.8 becomes more transparent, not just darker.
  const Color32 border = Color32::opaque(255, 128, 0);
  // Alpha scales directly, 255 * 0.8 = 204, while the colour channels are scaled in linear light.
  // Red therefore ends at 231 and not at 204.
  const Color32 scaled = border.linear_multiply(0.8f);
  EXPECT_EQ(scaled.a, 204);
  const auto expect_channel = [](int c) {
    return static_cast<int>(std::lround(linear_to_srgb(srgb_to_linear(c / 255.0) * 0.8) * 255.0));
  };
  EXPECT_EQ(scaled.r, expect_channel(255));
  EXPECT_EQ(scaled.g, expect_channel(128));
  EXPECT_EQ(scaled.b, 0);
  EXPECT_EQ(border.linear_multiply(1.0f), border);
  EXPECT_EQ(border.linear_multiply(0.0f), Color32::transparent());
  // A factor that is not a number gives the same result as a factor of zero.
  EXPECT_EQ(border.linear_multiply(std::nanf("")), Color32::transparent());
  // Round trip of the transfer function on every 8-bit value.
  for (int v = 0; v < 256; ++v) {
    // Must be exact for every value, or a colour would drift each time it passes through linear
    // light.
    EXPECT_EQ(srgb_u8_from_linear(linear_from_srgb_u8(static_cast<std::uint8_t>(v))), v);
    EXPECT_NEAR(linear_from_srgb_u8(static_cast<std::uint8_t>(v)), srgb_to_linear(v / 255.0), 1e-6);
  }
}

TEST(Color32, BoundaryConversionGivesStraightAlphaInToolkitOrder) {
  struct Case {
    Color32 premultiplied;
    std::uint32_t packed;
  };
  // The packed value holds alpha in the top byte, then blue, green and red, and its channels are
  // straight. Premultiplied red 128 at alpha 128 is divided back to 255, which gives 0x800000ff.
  const Case cases[] = {
      {{128, 0, 0, 128}, 0x800000ffu},
      {{10, 20, 30, 255}, 0xff1e140au},
      {{0, 0, 0, 0}, 0x00000000u},
      {{0, 64, 0, 64}, 0x4000ff00u},
  };
  for (const Case& c : cases) EXPECT_EQ(c.premultiplied.to_toolkit(), c.packed);
}

// ---- painter ----------------------------------------------------------------

struct Bounds {
  // Starts inside out, so the first point added sets all four sides. With no points it stays
  // inside out and matches no real rectangle.
  Rect rect{{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
            {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()}};
  void add(Vec2 p) {
    rect.min.x = std::min(rect.min.x, p.x);
    rect.min.y = std::min(rect.min.y, p.y);
    rect.max.x = std::max(rect.max.x, p.x);
    rect.max.y = std::max(rect.max.y, p.y);
  }
};

// Follows the indices and not the vertex list, so a vertex that no triangle uses does not widen
// the result.
Rect mesh_bounds(const std::vector<ClippedPrimitive>& primitives) {
  Bounds b;
  for (const ClippedPrimitive& p : primitives) {
    for (std::uint32_t i : p.mesh.indices) b.add(p.mesh.vertices[i].pos);
  }
  return b.rect;
}

// The painter records shapes into the layer's list in graphics, and meshes() tessellates that same
// list. The painter is built from graphics and layer, so both must stay declared before it.
struct PainterFixture : ::testing::Test {
  Graphics graphics;
  LayerId layer{Order::Middle, Id::make("area")};
  Painter painter{graphics, layer, Rect{{0, 0}, {1000, 1000}}};
  TessellationOptions exact{{0.5f, 0.5f}, false, 1.0f};

  const std::vector<ClippedShape>& shapes() { return graphics.list(layer); }
  std::vector<ClippedPrimitive> meshes() { return tessellate(graphics, exact); }
};

void expect_rect_near(Rect a, Rect b, float tolerance = 1e-3f) {
  EXPECT_NEAR(a.min.x, b.min.x, tolerance);
  EXPECT_NEAR(a.min.y, b.min.y, tolerance);
  EXPECT_NEAR(a.max.x, b.max.x, tolerance);
  EXPECT_NEAR(a.max.y, b.max.y, tolerance);
}

// A stroke 4 wide grows the rectangle by nothing, by half its width or by all of it. In the Middle
// case, {10, 20} to {110, 70} becomes {8, 18} to {112, 72}.
TEST_F(PainterFixture, StrokePlacementDecidesTheCoveredArea) {
  struct Case {
    StrokeKind kind;
    float grow;
  };
  const Rect r{{10, 20}, {110, 70}};
  for (const Case& c : {Case{StrokeKind::Inside, 0.0f}, Case{StrokeKind::Middle, 2.0f},
                        Case{StrokeKind::Outside, 4.0f}}) {
    // Drops the previous case's shape, so that entry 0 of the list is the one just drawn and the
    // mesh holds nothing else.
    graphics.clear();
    painter.rect_stroke(r, CornerRadius::same(6.0f), Stroke{4.0f, Color32::white()}, c.kind);
    const Rect expected{{r.min.x - c.grow, r.min.y - c.grow}, {r.max.x + c.grow, r.max.y + c.grow}};
    expect_rect_near(mesh_bounds(meshes()), expected);
    // The bounds a shape reports must agree with the triangles it really produces.
    expect_rect_near(std::get<RectShape>(shapes().at(0).shape).visual_bounds(), expected);
  }
}

TEST_F(PainterFixture, CornersTakeTheirOwnRadius) {
  // Only the top-left corner is round: no geometry near that corner, the
  // square ones reach theirs.
  const Rect r{{0, 0}, {100, 60}};
  painter.rect_filled(r, CornerRadius{20.0f, 0.0f, 0.0f, 0.0f}, Color32::white());
  const auto primitives = meshes();
  bool near_round = false;
  bool at_ne = false;
  bool at_sw = false;
  bool at_se = false;
  for (const ClippedPrimitive& p : primitives) {
    for (const Vertex& v : p.mesh.vertices) {
      // With radius 20 the arc comes nearest to the corner at 20 - 20 / sqrt(2), about 5.86 on
      // both axes. No vertex can then have both coordinates under 5 unless the corner was left
      // square.
      if (v.pos.x < 5.0f && v.pos.y < 5.0f) near_round = true;
      if (v.pos.x == 100.0f && v.pos.y == 0.0f) at_ne = true;
      if (v.pos.x == 0.0f && v.pos.y == 60.0f) at_sw = true;
      if (v.pos.x == 100.0f && v.pos.y == 60.0f) at_se = true;
    }
  }
  EXPECT_FALSE(near_round);
  EXPECT_TRUE(at_ne && at_sw && at_se);
  // The arc passes the corner at the radius's distance from its centre.
  Bounds b;
  // Rounding one corner does not shrink the whole, because the arc meets the edges at (20, 0) and
  // (0, 20) and the other corners are still there.
  for (const Vertex& v : primitives.at(0).mesh.vertices) b.add(v.pos);
  expect_rect_near(b.rect, r);
}

// Dash and gap lengths are measured along the path, not per segment, and the last dash is cut at
// the end of the path. A dash of 4 on the bent path uses 3 up to the corner and 1 after it. The
// gap then runs to (3, 2), and only 1 is left for the second dash. A zero dash, a negative gap or
// a single point gives no dashes.
TEST(Dashes, FollowThePathAcrossCorners) {
  struct Case {
    std::vector<Vec2> path;
    float dash;
    float gap;
    std::vector<std::vector<Vec2>> expected;
  };
  const Case cases[] = {
      {{{0, 0}, {10, 0}},
       2,
       1,
       {{{0, 0}, {2, 0}}, {{3, 0}, {5, 0}}, {{6, 0}, {8, 0}}, {{9, 0}, {10, 0}}}},
      // A dash that turns the corner keeps the corner point.
      {{{0, 0}, {3, 0}, {3, 3}}, 4, 1, {{{0, 0}, {3, 0}, {3, 1}}, {{3, 2}, {3, 3}}}},
      {{{0, 0}, {4, 0}}, 4, 0, {{{0, 0}, {4, 0}}}},
      {{{0, 0}, {4, 0}}, 0, 1, {}},
      {{{0, 0}, {4, 0}}, 1, -1, {}},
      {{{0, 0}}, 1, 1, {}},
  };
  for (const Case& c : cases) {
    const auto dashes = dash_paths(c.path, c.dash, c.gap);
    // Sizes are asserted before the elements are compared, since the loops index both lists by the
    // result's size.
    ASSERT_EQ(dashes.size(), c.expected.size()) << c.dash << "/" << c.gap;
    for (std::size_t i = 0; i < dashes.size(); ++i) {
      ASSERT_EQ(dashes[i].size(), c.expected[i].size()) << "dash " << i;
      for (std::size_t k = 0; k < dashes[i].size(); ++k) {
        EXPECT_NEAR(dashes[i][k].x, c.expected[i][k].x, 1e-5f);
        EXPECT_NEAR(dashes[i][k].y, c.expected[i][k].y, 1e-5f);
      }
    }
  }
}

TEST_F(PainterFixture, MeshesKeepColoursAndIndicesAcrossMerges) {
  Mesh a;
  a.add_colored_rect({{0, 0}, {10, 10}}, Color32::opaque(255, 0, 0), {0.25f, 0.25f});
  Mesh b;
  b.add_colored_rect({{20, 0}, {30, 10}}, Color32::from_premultiplied(0, 0, 100, 128),
                     {0.25f, 0.25f});
  painter.mesh(a);
  painter.mesh(b);
  Mesh broken = a;
  broken.indices.push_back(99);  // names no vertex
  painter.mesh(broken);
  Mesh partial = a;
  partial.indices.pop_back();  // not whole triangles
  painter.mesh(partial);
  // Only a and b were recorded. The mesh with an index past its vertices and the one whose index
  // count is not a multiple of three were refused by the painter.
  EXPECT_EQ(shapes().size(), 2u);

  const auto primitives = meshes();
  ASSERT_EQ(primitives.size(), 1u);
  const Mesh& m = primitives[0].mesh;
  ASSERT_EQ(m.vertices.size(), 8u);
  ASSERT_EQ(m.indices.size(), 12u);
  EXPECT_TRUE(m.is_valid());
  // Each rectangle has 4 vertices and 6 indices. When the second mesh is appended, its indices
  // must move up by 4, or they would draw the first rectangle again.
  for (std::size_t i = 6; i < 12; ++i) EXPECT_GE(m.indices[i], 4u);
  // Vertex 5 belongs to the second rectangle, so its colour and texture position must have come
  // through the merge unchanged.
  EXPECT_EQ(m.vertices[5].color, Color32::from_premultiplied(0, 0, 100, 128));
  EXPECT_EQ(m.vertices[5].uv, (Vec2{0.25f, 0.25f}));
}

// Each side moves out by half the blur plus the spread, and then the whole is shifted by the
// offset. Blur 10 with spread 4 gives 5 + 4 = 9, so 100 becomes 91. A negative spread can outweigh
// the blur: blur 4 with spread -6 gives 2 - 6 = -4, and the shadow is smaller than the rectangle.
TEST(Shadow, BoundsGrowWithBlurAndSpread) {
  const Rect r{{100, 100}, {200, 150}};
  struct Case {
    Shadow shadow;
    Rect bounds;
  };
  const Color32 c = Color32::from_premultiplied(0, 0, 0, 96);
  const Case cases[] = {
      {{{0, 0}, 0, 0, c}, r},
      {{{0, 0}, 10, 0, c}, {{95, 95}, {205, 155}}},
      {{{0, 0}, 10, 4, c}, {{91, 91}, {209, 159}}},
      {{{3, 6}, 0, 2, c}, {{101, 104}, {205, 158}}},
      {{{0, 0}, 8, -2, c}, {{98, 98}, {202, 152}}},
      {{{0, 0}, 4, -6, c}, {{104, 104}, {196, 146}}},
  };
  for (const Case& k : cases) {
    expect_rect_near(k.shadow.visual_bounds(r), k.bounds);
    const Mesh m = k.shadow.as_mesh(r, CornerRadius::same(8.0f), {});
    ASSERT_TRUE(m.is_valid());
    Bounds b;
    for (std::uint32_t i : m.indices) b.add(m.vertices[i].pos);
    expect_rect_near(b.rect, k.bounds, 1e-3f);
  }
  // Feathered: the outer ring fades to nothing, the core keeps the colour.
  const Mesh m = Shadow{{0, 0}, 10, 0, c}.as_mesh(r, {}, {});
  // Relies on the mesh's vertex order, with the core first and the outermost ring last.
  EXPECT_EQ(m.vertices.front().color, c);
  EXPECT_EQ(m.vertices.back().color, Color32::transparent());
}

TEST_F(PainterFixture, OpacityAndClipApplyToRecordedShapes) {
  const Color32 fill = Color32::opaque(200, 100, 50);
  Painter half = painter.with_clip_rect({{50, 50}, {2000, 80}});
  half.set_opacity(0.5f);
  half.rect_filled({{0, 0}, {10, 10}}, {}, fill);
  ASSERT_EQ(shapes().size(), 1u);
  // The new clip is cut down to the painter's own area, so 2000 becomes 1000 while the bottom edge
  // of 80 stays. The rectangle itself lies outside this clip and is recorded all the same.
  EXPECT_EQ(shapes()[0].clip, (Rect{{50, 50}, {1000, 80}}));
  EXPECT_EQ(std::get<RectShape>(shapes()[0].shape).fill, fill.linear_multiply(0.5f));
  half.set_opacity(0.0f);
  half.rect_filled({{0, 0}, {10, 10}}, {}, fill);
  Painter outside = painter.with_clip_rect({{2000, 2000}, {3000, 3000}});
  outside.rect_filled({{0, 0}, {10, 10}}, {}, fill);
  // Zero opacity and a clip that does not meet the painter's area both stop a shape before it is
  // recorded, so the count stays at one.
  EXPECT_EQ(shapes().size(), 1u);
}

// Bad values are refused when the shape is recorded, so the tessellator never meets them. The
// calls cover coordinates and blur that are not numbers, an inside-out rectangle, and negative
// radius, stroke width and blur.
TEST_F(PainterFixture, BadGeometryDrawsNothing) {
  const float nan = std::nanf("");
  painter.rect_filled({{0, 0}, {nan, 10}}, {}, Color32::white());
  painter.rect_filled({{10, 10}, {0, 0}}, {}, Color32::white());
  painter.rect_filled({{0, 0}, {10, 10}}, CornerRadius{-1, 0, 0, 0}, Color32::white());
  painter.rect_stroke({{0, 0}, {10, 10}}, {}, Stroke{-2, Color32::white()});
  painter.circle({0, 0}, -3, Color32::white(), {});
  painter.circle({nan, 0}, 3, Color32::white(), {});
  painter.line({{0, 0}, {nan, 1}}, Stroke{1, Color32::white()});
  painter.shadow({{0, 0}, {10, 10}}, {}, Shadow{{0, 0}, -4, 0, Color32::black()});
  painter.shadow({{0, 0}, {10, 10}}, {}, Shadow{{0, 0}, nan, 0, Color32::black()});
  EXPECT_TRUE(shapes().empty());
  EXPECT_TRUE(meshes().empty());
}

TEST(Graphics, LayersPaintByOrderThenRaise) {
  Graphics g;
  const LayerId a{Order::Middle, Id::make("a")};
  const LayerId b{Order::Middle, Id::make("b")};
  const Rect screen{{0, 0}, {100, 100}};
  Painter(g, LayerId::foreground(), screen).rect_filled(screen, {}, Color32::white());
  Painter(g, a, screen).rect_filled(screen, {}, Color32::white());
  Painter(g, b, screen).rect_filled(screen, {}, Color32::white());
  Painter(g, LayerId::background(), screen).rect_filled(screen, {}, Color32::white());
  // Raising moves a layer only within its own order. It passes b, which was painted later, but
  // stays below the foreground even though that was painted first.
  g.raise_to_top(a);
  std::vector<LayerId> order;
  for (const auto& [id, shapes] : g.in_order()) order.push_back(id);
  EXPECT_EQ(order, (std::vector<LayerId>{LayerId::background(), b, a, LayerId::foreground()}));
}

// ---- tessellation kept between frames ----------------------------------------

bool same_meshes(const std::vector<ClippedPrimitive>& a, const std::vector<ClippedPrimitive>& b) {
  // Compares exactly, with no tolerance, because a cached outline should repeat the very same
  // arithmetic results. Clip, texture, indices and each vertex all count.
  if (a.size() != b.size()) return false;
  for (std::size_t p = 0; p < a.size(); ++p) {
    const Mesh& x = a[p].mesh;
    const Mesh& y = b[p].mesh;
    if (!(a[p].clip == b[p].clip) || x.texture != y.texture || x.indices != y.indices ||
        x.vertices.size() != y.vertices.size()) {
      return false;
    }
    for (std::size_t v = 0; v < x.vertices.size(); ++v) {
      const Vertex& i = x.vertices[v];
      const Vertex& j = y.vertices[v];
      if (i.pos.x != j.pos.x || i.pos.y != j.pos.y || i.uv.x != j.uv.x || i.uv.y != j.uv.y ||
          !(i.color == j.color)) {
        return false;
      }
    }
  }
  return true;
}

// Frame after frame, outlines taken from the cache make the meshes a fresh
// tessellation makes, whichever single field of an outline changed, with
// the clip between outlines changing, and after the options changed.
TEST(TessellationCache, FramesMeshAsAFreshTessellation) {
  const Rect clip{{0, 0}, {400, 300}};
  const Rect inner{{50, 50}, {350, 250}};
  const Stroke thin{1.5f, Color32::opaque(200, 200, 200)};
  const std::vector<Vec2> trace{{10, 100}, {20, 90}, {30, 120}, {40, 80}, {50, 110}};
  // Variant 0 is the plain scene, and each of the variants 1 to 9 differs from it in one respect.
  // A cache key that left out the changed field would hand back the plain outline and fail the
  // comparison.
  const auto scene = [&](int variant) {
    std::vector<ClippedShape> s;
    RectShape rect{{{20, 20}, {120, 80}},
                   CornerRadius::same(6.0f),
                   Color32::opaque(40, 60, 80),
                   thin,
                   StrokeKind::Inside};
    if (variant == 1) rect.stroke_kind = StrokeKind::Outside;
    if (variant == 2) rect.radius.se = 2.0f;
    if (variant == 3) rect.fill = Color32::from_premultiplied(20, 30, 40, 128);
    s.push_back({clip, rect});
    CircleShape circle{{200, 150}, 8.0f, Color32::opaque(250, 200, 40), {}};
    if (variant == 4) circle.radius = 9.0f;
    // Changes the clip and leaves the circle as it was, so the outline can be reused but must not
    // be merged with neighbours that have another clip.
    s.push_back({variant == 5 ? inner : clip, circle});
    SegmentShape segment{{20, 250}, {380, 260}, thin};
    if (variant == 6) segment.stroke.width = 2.0f;
    s.push_back({clip, segment});
    PathShape path{trace, false, {}, thin};
    if (variant == 7) path.points[2].y = 121.0f;
    if (variant == 8) path.closed = true;
    s.push_back({clip, path});
    // The same outline twice in a frame.
    s.push_back({clip, rect});
    // Removes the circle from the middle, so the shapes after it are drawn at other positions in
    // the list than in the frame before.
    if (variant == 9) s.erase(s.begin() + 1);
    return s;
  };
  // Lives outside the loop, as does the output vector, so leftovers from one frame would show up
  // in the next.
  TessellationCache cache;
  const TessellationOptions smooth{{0.5f, 0.5f}, true, 1.0f};
  const TessellationOptions sharp{{0.5f, 0.5f}, true, 2.0f};
  std::vector<ClippedPrimitive> kept;
  // Odd frames 1 to 19 run through variants 0 to 9, for example frame 7 gives 7 / 2 = 3. Frames 21
  // and 23 repeat variants 0 and 1 with the other options.
  for (int frame = 0; frame < 24; ++frame) {
    // Each variant follows the plain scene, so it meets the plain scene's
    // outlines in the cache; the last frames use other options.
    const int variant = frame % 2 == 0 ? 0 : (frame / 2) % 10;
    // At frame 20 the plain scene comes back with only the options changed, so outlines made under
    // the old ones must not be used again.
    const TessellationOptions& options = frame >= 20 ? sharp : smooth;
    const std::vector<ClippedShape> shapes = scene(variant);
    tessellate(shapes, options, kept, cache);
    cache.end_frame();
    // The overload without a cache works from the same shapes and options and serves as the
    // reference.
    EXPECT_TRUE(same_meshes(kept, tessellate(shapes, options)))
        << "frame " << frame << ", variant " << variant;
  }
  // What the last frame did not draw is gone.
  tessellate(std::vector<ClippedShape>{scene(0).front()}, sharp, kept, cache);
  // Entries go at the end of a frame, not while drawing. This frame drew one rectangle, so one
  // entry is left.
  cache.end_frame();
  EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace veltrane::ui
