// The icon set at the painter: recorded shapes and their points.
#include "kit/ui/icons/icons.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <variant>
#include <vector>

#include "kit/ui/icons/primitives.hpp"

namespace veltrane::kit {
namespace {

using ui::Color32;
using ui::Rect;

// Opaque on purpose: open strokes get round caps only at full alpha, and the expected shape counts
// rely on that.
constexpr Color32 kInk = Color32::opaque(20, 30, 40);
constexpr float kPi = 3.14159265358979323846f;

// A painter whose shapes the test reads back.
struct Recorder {
  // Has to be declared before the painter, which is initialised from it.
  ui::Graphics graphics;
  // The clip rect is far larger than any test box, so it does not limit where an icon may paint.
  ui::Painter painter{graphics, ui::LayerId::foreground(), Rect{{-1e5f, -1e5f}, {1e5f, 1e5f}}};
  // Returns the shapes in painting order, without their clip rects. A layer that has received
  // nothing yields an empty list.
  std::vector<ui::Shape> shapes() const {
    std::vector<ui::Shape> out;
    if (const auto* list = graphics.find(ui::LayerId::foreground())) {
      for (const auto& clipped : *list) out.push_back(clipped.shape);
    }
    return out;
  }
  IconCanvas canvas(Rect rect, Color32 color = kInk) {
    // The optional is dereferenced unchecked, so callers may pass only a rect that icon_canvas_fit
    // accepts. Tests of refused rects call the function directly.
    return *icon_canvas_fit(painter, rect, color);
  }
};

// A new recorder for each call, so the result holds the shapes of this one icon only.
std::vector<ui::Shape> paint(KitIcon icon, Rect rect, Color32 color = kInk) {
  Recorder r;
  paint_kit_icon(icon, r.painter, rect, color);
  return r.shapes();
}

// Twenty points a side gives scale 1 at origin 0, so design units and screen points coincide.
constexpr Rect kBox{{0, 0}, {20, 20}};

float dist(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Shapes equal up to float noise in their geometry.
::testing::AssertionResult same_shapes(const std::vector<ui::Shape>& got,
                                       const std::vector<ui::Shape>& want) {
  // Compared first because the loop below indexes both lists with the same i. Order counts as
  // well: the same shapes painted in another sequence do not match.
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << got.size() << " shapes, expected " << want.size();
  }
  auto near = [](Vec2 a, Vec2 b) { return dist(a, b) < 1e-4f; };
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Once the kinds agree, the std::get calls on the expected shape below cannot throw.
    if (got[i].index() != want[i].index()) {
      return ::testing::AssertionFailure() << "shape " << i << " differs in kind";
    }
    bool same = true;
    if (const auto* g = std::get_if<ui::PathShape>(&got[i])) {
      const auto& w = std::get<ui::PathShape>(want[i]);
      // Colours, strokes and the closed flag must match exactly; only coordinates get a tolerance.
      // The point counts are compared before the loop, which therefore never runs past the shorter
      // list.
      same = g->closed == w.closed && g->fill == w.fill && g->stroke == w.stroke &&
             g->points.size() == w.points.size();
      for (std::size_t k = 0; same && k < g->points.size(); ++k) {
        same = near(g->points[k], w.points[k]);
      }
    } else if (const auto* g = std::get_if<ui::CircleShape>(&got[i])) {
      const auto& w = std::get<ui::CircleShape>(want[i]);
      same = near(g->center, w.center) && std::fabs(g->radius - w.radius) < 1e-4f &&
             g->fill == w.fill && g->stroke == w.stroke;
    } else if (const auto* g = std::get_if<ui::RectShape>(&got[i])) {
      const auto& w = std::get<ui::RectShape>(want[i]);
      same = near(g->rect.min, w.rect.min) && near(g->rect.max, w.rect.max) &&
             g->radius == w.radius && g->fill == w.fill && g->stroke == w.stroke &&
             g->stroke_kind == w.stroke_kind;
    }
    if (!same) return ::testing::AssertionFailure() << "shape " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

TEST(IconCanvas, FitsTheShorterSideCentredAndRefusesEmptyOrBrokenRects) {
  Recorder r;
  // The shorter side, 20, sets the scale to 20 / 20 = 1. The 20 left over in width is split, so
  // the drawing starts at x = 10.
  const auto wide = icon_canvas_fit(r.painter, Rect{{0, 0}, {40, 20}}, kInk);
  ASSERT_TRUE(wide);
  EXPECT_FLOAT_EQ(wide->origin_x, 10.0f);
  EXPECT_FLOAT_EQ(wide->origin_y, 0.0f);
  EXPECT_FLOAT_EQ(wide->scale, 1.0f);
  // The stroke is 1.42 units wide at scale 1 and grows with the box.
  EXPECT_FLOAT_EQ(wide->stroke.width, 1.42f);

  // Here the width of 30 sets the scale to 1.5, and half of the 30 left over in height becomes the
  // y origin.
  const auto tall = icon_canvas_fit(r.painter, Rect{{100, 0}, {130, 60}}, kInk);
  ASSERT_TRUE(tall);
  EXPECT_FLOAT_EQ(tall->origin_x, 100.0f);
  EXPECT_FLOAT_EQ(tall->origin_y, 15.0f);
  EXPECT_FLOAT_EQ(tall->scale, 1.5f);

  // The Stop square lands in the centred box of the wide rect.
  const auto stop = paint(KitIcon::Stop, Rect{{0, 0}, {40, 20}});
  ASSERT_EQ(stop.size(), 1u);
  const auto& square = std::get<ui::RectShape>(stop[0]);
  // The square spans 5 to 15 in design units; the x origin of 10 moves it to 15 to 25, while y
  // stays.
  EXPECT_EQ(square.rect, (Rect{{15, 5}, {25, 15}}));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Covers zero, negative, infinite and NaN sides. Each rect has to be refused by the fit and has
  // to make a whole icon paint nothing.
  const Rect refused[] = {
      {{0, 0}, {0, 20}},    {{0, 0}, {nan, 0}},  {{0, 0}, {-5, 20}},     {{0, 0}, {inf, inf}},
      {{nan, 0}, {nan, 0}}, {{0, 0}, {20, nan}}, {{-inf, 0}, {inf, 20}},
  };
  for (const Rect& rect : refused) {
    EXPECT_FALSE(icon_canvas_fit(r.painter, rect, kInk));
    EXPECT_TRUE(paint(KitIcon::Settings, rect).empty());
  }
  // A NaN width takes the height, but no shape may land at a NaN place.
  EXPECT_TRUE(paint(KitIcon::Close, Rect{{0, 0}, {nan, 10}}).empty());
}

// The arc of a rounded vertex computed from the inward normals, apart from
// the bisector construction under test.
struct Corner {
  // The first and last points are where the arc touches the two edges; the centre and radius
  // describe the circle between them.
  Vec2 first, last, centre;
  float radius;
};
// Rounds the corner at p between the edges to a and b. For a (0, 0), p (5, 0), b (5, 5) and radius
// 0.38 the angle is 90 degrees and tan 45 is 1, so the arc starts at (4.62, 0), ends at (5, 0.38)
// and has its centre at (4.62, 0.38).
Corner expected_corner(Vec2 a, Vec2 p, Vec2 b, float radius) {
  const float l1 = dist(a, p), l2 = dist(b, p);
  const Vec2 u1{(a.x - p.x) / l1, (a.y - p.y) / l1};
  const Vec2 u2{(b.x - p.x) / l2, (b.y - p.y) / l2};
  const float angle = std::acos(u1.x * u2.x + u1.y * u2.y);
  // The distance from the vertex to the tangent points is capped at 45 % of each edge, so the cuts
  // at both ends of a shared edge use at most 90 % of it and cannot cross.
  const float d = std::min({radius / std::tan(angle / 2), 0.45f * l1, 0.45f * l2});
  // When the cap applies, the radius has to shrink with the distance, or the arc would no longer
  // touch both edges.
  const float r = d * std::tan(angle / 2);
  const Vec2 t1{p.x + u1.x * d, p.y + u1.y * d};
  // Normal of edge 1 that points to the side of edge 2.
  Vec2 n{-u1.y, u1.x};
  // There are two normals to the first edge; if this one points away from the second edge, the
  // opposite one is taken so that the centre lies inside the corner.
  if (n.x * u2.x + n.y * u2.y < 0) n = {u1.y, -u1.x};
  return {t1, {p.x + u2.x * d, p.y + u2.y * d}, {t1.x + n.x * r, t1.y + n.y * r}, r};
}

TEST(IconRoundCorners, RoundsInteriorVerticesOntoTheTangentArc) {
  struct Case {
    const char* name;
    Vec2 a, p, b;
    float radius;
  };
  const Case cases[] = {
      {"right angle", {0, 0}, {5, 0}, {5, 5}, 0.38f},
      {"short edge limits the tangent distance", {0, 0}, {0.5f, 0}, {0.5f, 5}, 0.38f},
      {"acute", {0, 0}, {6, 0}, {0, 3}, 0.6f},
      {"obtuse", {0, 0}, {4, 0}, {8, 2}, 1.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vec2 pts[] = {c.a, c.p, c.b};
    const auto out = icon_round_corners(pts, c.radius, false);
    // The two outer points stay, and the vertex is replaced by six points on the arc: 1 + 6 + 1.
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out.front(), c.a);
    EXPECT_EQ(out.back(), c.b);
    const Corner want = expected_corner(c.a, c.p, c.b, c.radius);
    // Points 1 and 6 are the ends of the arc, and the loop then checks that the points between lie
    // on the same circle.
    EXPECT_LT(dist(out[1], want.first), 1e-4f);
    EXPECT_LT(dist(out[6], want.last), 1e-4f);
    for (std::size_t k = 1; k <= 6; ++k) {
      EXPECT_NEAR(dist(out[k], want.centre), want.radius, 1e-4f);
    }
  }
  // The short edge: tangent at 45 % of 0.5 from the vertex.
  const Vec2 short_edge[] = {{0, 0}, {0.5f, 0}, {0.5f, 5}};
  // The radius would ask for 0.38, but 0.45 × 0.5 = 0.225 is smaller and wins.
  EXPECT_NEAR(icon_round_corners(short_edge, 0.38f, false)[1].x, 0.5f - 0.225f, 1e-5f);
}

TEST(IconRoundCorners, KeepsNearlyStraightFoldedAndDegenerateVerticesSharp) {
  // Edges from (0, 0) to (-5, 0) and to 5 (cos φ, sin φ): the cosine
  // between them is −cos φ.
  auto corner = [](float cosine) {
    // The direction to (-5, 0) is (-1, 0), so its dot product with (cos φ, sin φ) is −cos φ.
    // Solving for φ gives the angle that produces the wanted cosine.
    const float phi = std::acos(-cosine);
    return std::vector<Vec2>{{-5, 0}, {0, 0}, {5 * std::cos(phi), 5 * std::sin(phi)}};
  };
  struct Case {
    float cosine;
    std::size_t points;
  };
  // The limit lies between 0.9955 and 0.9965 in magnitude and works for both signs. Beyond it the
  // vertex stays as it is, which leaves three points instead of eight.
  const Case cases[] = {
      {-0.9965f, 3},
      {-0.9955f, 8},  // almost straight
      {0.9965f, 3},
      {0.9955f, 8},  // almost folded back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cosine);
    EXPECT_EQ(icon_round_corners(corner(c.cosine), 0.38f, false).size(), c.points);
  }
  // The repeated point makes an edge of length zero, which has no direction. Both copies stay in
  // place, so four points go in and four come out.
  const Vec2 coincident[] = {{0, 0}, {3, 3}, {3, 3}, {6, 0}};
  EXPECT_EQ(icon_round_corners(coincident, 0.38f, false).size(), 4u);
  // Two points form no corner, even when the path is closed.
  const Vec2 two[] = {{0, 0}, {3, 3}};
  EXPECT_EQ(icon_round_corners(two, 0.38f, true).size(), 2u);
  const Vec2 triangle[] = {{0, 0}, {10, 0}, {0, 10}};
  // A radius this small leaves the vertices sharp.
  EXPECT_EQ(icon_round_corners(triangle, 0.02f, true).size(), 3u);
  // A closed triangle has three corners of six points each. The open one below rounds only its
  // middle vertex: 1 + 6 + 1.
  EXPECT_EQ(icon_round_corners(triangle, 0.5f, true).size(), 18u);
  EXPECT_EQ(icon_round_corners(triangle, 0.5f, false).size(), 8u);
}

TEST(IconPrimitives, CapsulesAreFourteenPointPolygonsWithAFloorOnTheirHalfWidth) {
  struct Case {
    float side, width, half_width;
  };
  // Half the scaled width, but at least 0.45. Side 20 gives 1.42 / 2 = 0.71, side 40 doubles the
  // scale and gives 1.95, and side 4 would give 0.142 and is raised to 0.45.
  const Case cases[] = {{20, 1.42f, 0.71f}, {40, 1.95f, 1.95f}, {4, 1.42f, 0.45f}};
  for (const Case& k : cases) {
    Recorder r;
    IconCanvas c = r.canvas(Rect{{0, 0}, {k.side, k.side}});
    icon_capsule(c, {4, 10}, {16, 10}, k.width);
    // Equal end points leave no direction to draw in, so a circle of the same half width is
    // expected instead of a polygon.
    icon_capsule(c, {7, 7}, {7, 7}, k.width);
    const auto shapes = r.shapes();
    ASSERT_EQ(shapes.size(), 2u);
    const auto& poly = std::get<ui::PathShape>(shapes[0]);
    EXPECT_TRUE(poly.closed);
    // The capsule is a filled outline, not a stroked line, so its thickness comes from the
    // polygon's own points.
    EXPECT_EQ(poly.fill, kInk);
    EXPECT_TRUE(poly.stroke.is_empty());
    ASSERT_EQ(poly.points.size(), 14u);
    const Vec2 a = c.to_screen({4, 10}), b = c.to_screen({16, 10});
    // The first seven points go round the second end and the other seven round the first. Each
    // lies half a width from its end, which makes both ends round.
    for (std::size_t i = 0; i < 14; ++i) {
      EXPECT_NEAR(dist(poly.points[i], i < 7 ? b : a), k.half_width, 1e-4f);
    }
    const auto& dot = std::get<ui::CircleShape>(shapes[1]);
    EXPECT_NEAR(dot.radius, k.half_width, 1e-5f);
    EXPECT_EQ(dot.center, c.to_screen({7, 7}));
  }
}

TEST(IconPrimitives, CurvesHaveTheirPointCountsAndMinimumSegments) {
  Recorder r;
  Color32 translucent = Color32::from_premultiplied(10, 10, 10, 128);
  IconCanvas c = r.canvas(kBox, translucent);  // no caps: one shape per curve
  icon_arc(c, {10, 10}, 5, 0, kPi, 2);
  icon_arc(c, {10, 10}, 5, 0, kPi, 10);
  icon_ellipse_arc(c, {10, 10}, 5, 3, 0, kPi, 2);
  icon_ellipse(c, {10, 10}, 5, 3, 2);
  icon_ellipse(c, {10, 10}, 5, 3, 20);
  icon_bezier(c, {2, 2}, {8, 2}, {12, 18}, {18, 18}, 1);
  const auto shapes = r.shapes();
  // Open curves have one point more than segments. Arcs use at least 4 segments, elliptical arcs 6
  // and Béziers 8, so the small requests give 5, 7 and 9 points. A full ellipse is closed and has
  // as many points as segments, at least 12. Requests above the minimum, 10 and 20, are kept.
  const std::pair<std::size_t, bool> want[] = {{5, false}, {11, false}, {7, false},
                                               {12, true}, {20, true},  {9, false}};
  ASSERT_EQ(shapes.size(), std::size(want));
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const auto& path = std::get<ui::PathShape>(shapes[i]);
    EXPECT_EQ(path.points.size(), want[i].first) << i;
    EXPECT_EQ(path.closed, want[i].second) << i;
  }
  // The arc runs from its start angle to its end: clockwise on screen.
  const auto& arc = std::get<ui::PathShape>(shapes[1]);
  EXPECT_LT(dist(arc.points.front(), {15, 10}), 1e-4f);
  // Point 5 of 11 is halfway, at 90 degrees. With y growing downwards that is below the centre,
  // hence clockwise.
  EXPECT_LT(dist(arc.points[5], {10, 15}), 1e-4f);
  const auto& bezier = std::get<ui::PathShape>(shapes[5]);
  EXPECT_LT(dist(bezier.points.back(), {18, 18}), 1e-4f);
}

TEST(IconPrimitives, DotsRingsAndRoundedRectsFollowTheScale) {
  // At 4 points the dots of MoreHorizontal are raised to 0.75.
  for (const auto& shape : paint(KitIcon::MoreHorizontal, Rect{{0, 0}, {4, 4}})) {
    // At scale 0.2 the design radius of 1.25 would shrink to 0.25, so the lower limit takes over.
    EXPECT_FLOAT_EQ(std::get<ui::CircleShape>(shape).radius, 0.75f);
  }
  const auto big = paint(KitIcon::MoreHorizontal, Rect{{0, 0}, {40, 40}});
  ASSERT_EQ(big.size(), 3u);
  // The scale of 2 doubles the 1.25, well above the limit.
  EXPECT_FLOAT_EQ(std::get<ui::CircleShape>(big[0]).radius, 2.5f);
  // The ring and its stroke shrink with the box.
  const auto small_ring = paint(KitIcon::MinusCircle, Rect{{0, 0}, {4, 4}});
  const auto& ring = std::get<ui::CircleShape>(small_ring[0]);
  // Unlike dots and capsules, the ring has no lower limit: 7.2 × 0.2 = 1.44.
  EXPECT_NEAR(ring.radius, 7.2f * 0.2f, 1e-5f);
  EXPECT_NEAR(ring.stroke.width, 1.42f * 0.2f, 1e-5f);
  EXPECT_EQ(ring.fill.a, 0);
  const auto& minus = std::get<ui::PathShape>(small_ring[1]);
  // Points 0 and 6 face each other across one round end, so their distance is the full width:
  // twice the minimum of 0.45.
  EXPECT_NEAR(dist(minus.points[0], minus.points[6]), 0.9f, 1e-4f);

  struct Case {
    float side, radius, expected;
  };
  // Corner radii are scaled and come out whole: 2.2 stays 2, 2 × 2.2 = 4.4 becomes 4 and 1.2
  // becomes 1. At scale 100 the 220 is cut to 127.
  const Case cases[] = {{20, 2.2f, 2}, {40, 2.2f, 4}, {20, 1.2f, 1}, {2000, 2.2f, 127}};
  for (const Case& k : cases) {
    Recorder r;
    IconCanvas c = r.canvas(Rect{{0, 0}, {k.side, k.side}});
    // The three variants share one rect and one radius, so they differ only in fill and in where
    // the stroke lies relative to the edge.
    icon_rect_fill(c, {5, 5}, {15, 15}, k.radius);
    icon_rect_outline(c, {5, 5}, {15, 15}, k.radius);
    icon_rect_outline_inside(c, {5, 5}, {15, 15}, k.radius);
    const auto shapes = r.shapes();
    ASSERT_EQ(shapes.size(), 3u);
    const auto& fill = std::get<ui::RectShape>(shapes[0]);
    const auto& middle = std::get<ui::RectShape>(shapes[1]);
    const auto& inside = std::get<ui::RectShape>(shapes[2]);
    EXPECT_EQ(fill.radius, ui::CornerRadius::same(k.expected));
    EXPECT_EQ(fill.fill, kInk);
    EXPECT_TRUE(fill.stroke.is_empty());
    EXPECT_EQ(middle.fill.a, 0);
    EXPECT_EQ(middle.stroke_kind, ui::StrokeKind::Middle);
    EXPECT_EQ(inside.stroke_kind, ui::StrokeKind::Inside);
    // The stroke width is the 1.42 units times the scale, here side / 20.
    EXPECT_FLOAT_EQ(inside.stroke.width, 1.42f * k.side / 20.0f);
  }
}

TEST(IconStroke, OpaqueStrokesGetRoundCapsTranslucentOrEmptyOnesNot) {
  struct Case {
    Color32 color;
    float side;
    std::size_t shapes;
  };
  // Three shapes are the path and a cap at each end. An alpha of 254 is already not opaque and
  // drops the caps; a cap overlaps the end of the line, where a translucent colour would be
  // blended twice. The default colour paints nothing at all.
  const Case cases[] = {
      {kInk, 20, 3},
      {kInk, 50, 3},
      {Color32::from_premultiplied(20, 30, 40, 254), 20, 1},
      {Color32{}, 20, 0},
  };
  for (const Case& k : cases) {
    const auto shapes = paint(KitIcon::Check, Rect{{0, 0}, {k.side, k.side}}, k.color);
    ASSERT_EQ(shapes.size(), k.shapes);
    // Only the rows with caps have anything further to inspect.
    if (k.shapes != 3) continue;
    const auto& path = std::get<ui::PathShape>(shapes[0]);
    EXPECT_FALSE(path.closed);
    const float scale = k.side / 20.0f;
    for (std::size_t i = 1; i < 3; ++i) {
      const auto& cap = std::get<ui::CircleShape>(shapes[i]);
      // A cap is as wide as the line: half of 1.42 is 0.71, times the scale.
      EXPECT_NEAR(cap.radius, 0.71f * scale, 1e-5f);
      EXPECT_EQ(cap.fill, k.color);
    }
    // The caps follow the path in the list, first the start and then the end, and sit exactly on
    // its end points.
    EXPECT_EQ(std::get<ui::CircleShape>(shapes[1]).center, path.points.front());
    EXPECT_EQ(std::get<ui::CircleShape>(shapes[2]).center, path.points.back());
  }
  // A zero-width stroke paints no path and no caps.
  Recorder r;
  IconCanvas c = r.canvas(kBox);
  // Changed after the fit, so the canvas itself is valid and only the stroke is empty.
  c.stroke.width = 0;
  icon_polyline(c, {{1, 1}, {5, 5}, {9, 1}});
  icon_circle(c, {10, 10}, 3);
  EXPECT_TRUE(r.shapes().empty());
}

// The telling icons against the same primitives called with the
// construction's own numbers.
TEST(KitIcons, TellingIconsAreBuiltExactlyFromTheirConstructions) {
  using Build = void (*)(IconCanvas&);
  struct Case {
    KitIcon icon;
    // A lambda without captures converts to this plain function pointer, so a recipe can use
    // nothing but the canvas it is given.
    Build build;
  };
  // Coordinates are design units in a box of 20 by 20 with y downwards. Within a recipe the order
  // of calls and the direction of the points are part of the expectation, because same_shapes
  // compares lists position by position.
  const Case cases[] = {
      {KitIcon::Home,
       [](IconCanvas& c) {
         // The roof, drawn before the walls. The wall line starts and ends under the slopes at y =
         // 8 and dips inwards to 12 for the door.
         icon_polyline(c, {{3, 9.2}, {10, 3}, {17, 9.2}}, 0.38f);
         icon_polyline(c,
                       {{5, 8},
                        {5, 16.8},
                        {8.6, 16.8},
                        {8.6, 12},
                        {11.4, 12},
                        {11.4, 16.8},
                        {15, 16.8},
                        {15, 8}},
                       0.38f);
       }},
      {KitIcon::Search,
       [](IconCanvas& c) {
         icon_circle(c, {8.6f, 8.6f}, 5.1f);
         // The handle starts about 5.23 from the lens centre, just past the radius of 5.1 but
         // within the ring's stroke, so the two join.
         icon_capsule(c, {12.3f, 12.3f}, {17, 17}, 1.42f);
       }},
      {KitIcon::ChevronLeft,
       [](IconCanvas& c) {
         icon_polyline(c, {{12.2, 5}, {7.2, 10}, {12.2, 15}}, 0.38f);
       }},
      {KitIcon::ChevronRight,
       [](IconCanvas& c) {
         // ChevronLeft mirrored about x = 10: 12.2 becomes 7.8 and 7.2 becomes 12.8. ChevronUp and
         // ChevronDown mirror each other about y = 10 in the same way.
         icon_polyline(c, {{7.8, 5}, {12.8, 10}, {7.8, 15}}, 0.38f);
       }},
      {KitIcon::ChevronUp,
       [](IconCanvas& c) {
         icon_polyline(c, {{5, 12.2}, {10, 7.2}, {15, 12.2}}, 0.38f);
       }},
      {KitIcon::ChevronDown,
       [](IconCanvas& c) {
         icon_polyline(c, {{5, 7.8}, {10, 12.8}, {15, 7.8}}, 0.38f);
       }},
      {KitIcon::ChevronsUpDown,
       [](IconCanvas& c) {
         icon_polyline(c, {{6.5, 7.6}, {10, 4}, {13.5, 7.6}}, 0.38f);
         icon_polyline(c, {{6.5, 12.4}, {10, 16}, {13.5, 12.4}}, 0.38f);
       }},
      {KitIcon::ArrowRight,
       [](IconCanvas& c) {
         // The shaft ends at (16.2, 10), the same point as the tip of the head. ArrowLeft mirrors
         // both parts about x = 10, so a change here belongs there too.
         icon_capsule(c, {3.5f, 10}, {16.2f, 10}, 1.42f);
         icon_polyline(c, {{11.4, 5.2}, {16.2, 10}, {11.4, 14.8}}, 0.38f);
       }},
      {KitIcon::ArrowLeft,
       [](IconCanvas& c) {
         icon_capsule(c, {16.5f, 10}, {3.8f, 10}, 1.42f);
         icon_polyline(c, {{8.6, 5.2}, {3.8, 10}, {8.6, 14.8}}, 0.38f);
       }},
      {KitIcon::ArrowDown,
       [](IconCanvas& c) {
         icon_capsule(c, {10, 3.5f}, {10, 16.2f}, 1.42f);
         // This is the head of ArrowRight turned a quarter clockwise, (x, y) to (20 − y, x), which
         // is why its points run from right to left.
         icon_polyline(c, {{14.8, 11.4}, {10, 16.2}, {5.2, 11.4}}, 0.38f);
       }},
      {KitIcon::MoreVertical,
       [](IconCanvas& c) {
         icon_dot(c, {10, 5}, 1.25f);
         icon_dot(c, {10, 10}, 1.25f);
         icon_dot(c, {10, 15}, 1.25f);
       }},
      {KitIcon::Plus,
       [](IconCanvas& c) {
         icon_capsule(c, {10, 4}, {10, 16}, 1.42f);
         icon_capsule(c, {4, 10}, {16, 10}, 1.42f);
       }},
      {KitIcon::Minus,
       [](IconCanvas& c) {
         icon_capsule(c, {4, 10}, {16, 10}, 1.42f);
       }},
      {KitIcon::Close,
       [](IconCanvas& c) {
         icon_capsule(c, {5, 5}, {15, 15}, 1.42f);
         icon_capsule(c, {15, 5}, {5, 15}, 1.42f);
       }},
      {KitIcon::Check,
       [](IconCanvas& c) {
         icon_polyline(c, {{4, 10.2}, {8, 14.2}, {16, 6}}, 0.38f);
       }},
      {KitIcon::CheckCircle,
       [](IconCanvas& c) {
         // The same ring, radius 7.2 about the centre, also encloses Info and Record.
         icon_circle(c, {10, 10}, 7.2f);
         icon_polyline(c, {{6.8, 10.2}, {9, 12.4}, {13.4, 7.8}}, 0.38f);
       }},
      {KitIcon::Info,
       [](IconCanvas& c) {
         icon_circle(c, {10, 10}, 7.2f);
         icon_capsule(c, {10, 9.4f}, {10, 14}, 1.42f);
         // The dot ends at y = 7.5 and the round top of the stem begins at 8.69, which keeps them
         // visibly apart.
         icon_dot(c, {10, 6.6f}, 0.9f);
       }},
      {KitIcon::Warning,
       [](IconCanvas& c) {
         icon_polygon_outline(c, {{10, 2.9}, {17.5, 16.3}, {2.5, 16.3}}, 1.45f);
         icon_capsule(c, {10, 8.2f}, {10, 12.1f}, 1.42f);
         // The stem ends at 12.81 including its round end and the dot begins at 13.45, so a narrow
         // gap remains.
         icon_dot(c, {10, 14.3f}, 0.85f);
       }},
      {KitIcon::Folder,
       [](IconCanvas& c) {
         icon_polygon_outline(
             c, {{2.8, 4.2}, {8, 4.2}, {9.8, 6.2}, {17.2, 6.2}, {17.2, 16.2}, {2.8, 16.2}}, 1.4f);
       }},
      {KitIcon::FolderPlus,
       [](IconCanvas& c) {
         icon_polygon_outline(
             c, {{2.8, 4.2}, {8, 4.2}, {9.8, 6.2}, {17.2, 6.2}, {17.2, 16.2}, {2.8, 16.2}}, 1.4f);
         // Both bars cross at (10, 11.2), the middle of the folder's body between y = 6.2 and
         // 16.2, and reach 2.4 each way.
         icon_capsule(c, {10, 8.8f}, {10, 13.6f}, 1.42f);
         icon_capsule(c, {7.6f, 11.2f}, {12.4f, 11.2f}, 1.42f);
       }},
      {KitIcon::File,
       [](IconCanvas& c) {
         icon_polygon_outline(c, {{4.5, 2.8}, {11.8, 2.8}, {15.5, 6.5}, {15.5, 17.2}, {4.5, 17.2}},
                              1.3f);
         // The fold starts and ends 0.2 units inside the cut corner of the sheet. FileMusic
         // repeats this outline and fold, so both have to change together.
         icon_polyline(c, {{11.6, 3}, {11.6, 6.7}, {15.3, 6.7}}, 0.8f);
       }},
      {KitIcon::FileMusic,
       [](IconCanvas& c) {
         icon_polygon_outline(c, {{4.5, 2.8}, {11.8, 2.8}, {15.5, 6.5}, {15.5, 17.2}, {4.5, 17.2}},
                              1.3f);
         icon_polyline(c, {{11.6, 3}, {11.6, 6.7}, {15.3, 6.7}}, 0.8f);
         icon_polyline(c, {{9.8, 14}, {9.8, 9}, {12.5, 9.9}}, 0.38f);
         // The note head reaches x = 9.85 and so touches its stem at 9.8.
         icon_dot(c, {8.5f, 14.1f}, 1.35f);
       }},
      {KitIcon::Copy,
       [](IconCanvas& c) {
         icon_rect_outline_inside(c, {7, 7}, {16.6f, 16.8f}, 2);
         // The rear sheet starts at (13, 7) and ends at (7, 13), both on the front sheet's edges.
         // The part it would hide is simply not drawn.
         icon_polyline(c, {{13, 7}, {13, 3.4}, {3.4, 3.4}, {3.4, 13}, {7, 13}}, 0.38f);
       }},
      {KitIcon::Trash,
       [](IconCanvas& c) {
         icon_capsule(c, {3.5f, 5.5f}, {16.5f, 5.5f}, 1.42f);
         // The lid's handle ends on the lid line at y = 5.5, and the can below narrows from 5.2 to
         // 6 on the left and likewise on the right.
         icon_polyline(c, {{7.5, 5.5}, {7.5, 3.4}, {12.5, 3.4}, {12.5, 5.5}}, 0.38f);
         icon_polyline(c, {{5.2, 5.5}, {6, 16.8}, {14, 16.8}, {14.8, 5.5}}, 0.38f);
         icon_capsule(c, {8.5f, 8.5f}, {8.8f, 14}, 1.42f);
         icon_capsule(c, {11.5f, 8.5f}, {11.2f, 14}, 1.42f);
       }},
      {KitIcon::Download,
       [](IconCanvas& c) {
         icon_capsule(c, {10, 3}, {10, 13}, 1.42f);
         icon_polyline(c, {{6, 9.2}, {10, 13.2}, {14, 9.2}}, 0.38f);
         // The tray, identical in Download and Upload.
         icon_polyline(c, {{3.2, 13.2}, {3.2, 16.8}, {16.8, 16.8}, {16.8, 13.2}}, 0.38f);
       }},
      {KitIcon::Upload,
       [](IconCanvas& c) {
         icon_capsule(c, {10, 13.2f}, {10, 3.2f}, 1.42f);
         icon_polyline(c, {{6, 7}, {10, 3}, {14, 7}}, 0.38f);
         icon_polyline(c, {{3.2, 13.2}, {3.2, 16.8}, {16.8, 16.8}, {16.8, 13.2}}, 0.38f);
       }},
      {KitIcon::Undo,
       [](IconCanvas& c) {
         icon_polyline(c, {{7, 4.2}, {3.2, 8}, {7, 11.8}}, 0.38f);
         icon_capsule(c, {3.2f, 8}, {12, 8}, 1.42f);
         // From −90 to 90 degrees about (12, 12) the arc runs from (12, 8) to (12, 16), which are
         // the end points of the two straight parts.
         icon_arc(c, {12, 12}, 4, -kPi / 2, kPi / 2, 10);
         icon_capsule(c, {8.5f, 16}, {12, 16}, 1.42f);
       }},
      {KitIcon::Redo,
       [](IconCanvas& c) {
         icon_polyline(c, {{13, 4.2}, {16.8, 8}, {13, 11.8}}, 0.38f);
         icon_capsule(c, {16.8f, 8}, {8, 8}, 1.42f);
         // The angle falls from −90 to −270 degrees, so the arc passes the left side. Ending at
         // +90 degrees would reach the same point by way of the right side.
         icon_arc(c, {8, 12}, 4, -kPi / 2, -3 * kPi / 2, 10);
         icon_capsule(c, {11.5f, 16}, {8, 16}, 1.42f);
       }},
      {KitIcon::Refresh,
       [](IconCanvas& c) {
         // The arc leaves a gap of about 1.14 radians at the right. Its end lies near (15.2, 6.3),
         // next to the corner of the arrowhead at (15.3, 6.4).
         icon_arc(c, {10, 10}, 6.4f, 0.52f, 5.66f, 20);
         icon_polyline(c, {{15.3, 2.7}, {15.3, 6.4}, {11.6, 6.4}}, 0.38f);
       }},
      {KitIcon::Link,
       [](IconCanvas& c) {
         // The left half circle ends at (6.6, 13.4) and (6.6, 6.6), where the two short bars
         // begin. The right half is its mirror image, with a gap from 9.2 to 10.8 that the middle
         // bar bridges.
         icon_arc(c, {6.6f, 10}, 3.4f, kPi / 2, 3 * kPi / 2, 10);
         icon_capsule(c, {6.6f, 6.6f}, {9.2f, 6.6f}, 1.42f);
         icon_capsule(c, {6.6f, 13.4f}, {9.2f, 13.4f}, 1.42f);
         icon_arc(c, {13.4f, 10}, 3.4f, -kPi / 2, kPi / 2, 10);
         icon_capsule(c, {10.8f, 6.6f}, {13.4f, 6.6f}, 1.42f);
         icon_capsule(c, {10.8f, 13.4f}, {13.4f, 13.4f}, 1.42f);
         icon_capsule(c, {7.4f, 10}, {12.6f, 10}, 1.42f);
       }},
      {KitIcon::Play,
       [](IconCanvas& c) {
         icon_polygon_fill(c, {{6, 3.9}, {16.2, 10}, {6, 16.1}}, 1.15f);
       }},
      {KitIcon::Pause,
       [](IconCanvas& c) {
         // Two bars 3 wide, mirrored about x = 10 with a gap of 3 between them.
         icon_rect_fill(c, {5.5f, 4.5f}, {8.5f, 15.5f}, 1.2f);
         icon_rect_fill(c, {11.5f, 4.5f}, {14.5f, 15.5f}, 1.2f);
       }},
      {KitIcon::Stop,
       [](IconCanvas& c) {
         icon_rect_fill(c, {5, 5}, {15, 15}, 2.2f);
       }},
      {KitIcon::Record,
       [](IconCanvas& c) {
         // The dot is painted before the ring. It ends at 4.6 and the ring's stroke begins at
         // 6.49, so they stay separate.
         icon_dot(c, {10, 10}, 4.6f);
         icon_circle(c, {10, 10}, 7.2f);
       }},
      {KitIcon::Layers,
       [](IconCanvas& c) {
         icon_polygon_outline(c, {{10, 3.2}, {17, 7}, {10, 10.8}, {3, 7}}, 0.45f);
         // Only the lower edges of the two deeper sheets are drawn, as open lines; the upper
         // rhombus is the one closed outline.
         icon_polyline(c, {{3, 10.4}, {10, 14.2}, {17, 10.4}}, 0.38f);
         icon_polyline(c, {{3, 13.6}, {10, 17.2}, {17, 13.6}}, 0.38f);
       }},
      {KitIcon::Cloud, [](IconCanvas& c) { icon_cloud_outline(c, 12, false); }},
      {KitIcon::CloudUpload,
       [](IconCanvas& c) {
         // The open contour leaves room from x = 6.6 to 13.4 at the bottom, and the arrow, 7.5 to
         // 12.5 wide, fits into it.
         icon_cloud_outline(c, 11, true);
         icon_capsule(c, {10, 17.2f}, {10, 10.2f}, 1.42f);
         icon_polyline(c, {{7.5, 12.6}, {10, 10}, {12.5, 12.6}}, 0.38f);
       }},
      {KitIcon::CloudDownload,
       [](IconCanvas& c) {
         icon_cloud_outline(c, 11, true);
         icon_capsule(c, {10, 10}, {10, 17}, 1.42f);
         icon_polyline(c, {{7.5, 14.6}, {10, 17.2}, {12.5, 14.6}}, 0.38f);
       }},
  };
  // The second box is 48 wide and starts at (3, 7), so scale 2.4 and an offset are tested as well
  // as the plain case.
  for (const Rect rect : {kBox, Rect{{3, 7}, {51, 55}}}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(static_cast<int>(k.icon));
      Recorder want;
      IconCanvas c = want.canvas(rect);
      k.build(c);
      // Both sides go through the same primitives, so this proves the recipe of each icon, not the
      // primitives, which the tests above check.
      EXPECT_TRUE(same_shapes(paint(k.icon, rect), want.shapes()));
    }
  }
}

TEST(KitIcons, GeneratedIconsComputeTheirPoints) {
  // Settings: 32 tooth points about the centre, then the hub ring.
  std::vector<Vec2> teeth;
  // Offset j and distance j belong together and describe one tooth: root, tip, tip, root. Tooth 0
  // thus starts at 5.45 from the centre, 0.215 radians before its axis, at about (15.32, 8.84).
  const float offsets[] = {-0.215f, -0.145f, 0.145f, 0.215f};
  const float distances[] = {5.45f, 7.35f, 7.35f, 5.45f};
  for (int k = 0; k < 8; ++k) {
    for (int j = 0; j < 4; ++j) {
      // The teeth stand an eighth of a turn apart. The angle is computed in double and only the
      // finished coordinate is narrowed.
      const double a = k * 3.14159265358979 / 4 + offsets[j];
      teeth.push_back({static_cast<float>(10 + distances[j] * std::cos(a)),
                       static_cast<float>(10 + distances[j] * std::sin(a))});
    }
  }
  ASSERT_EQ(teeth.size(), 32u);
  Recorder gear;
  IconCanvas gc = gear.canvas(kBox);
  icon_polygon_outline(gc, teeth, 0.42f);
  icon_circle(gc, {10, 10}, 2.4f);
  EXPECT_TRUE(same_shapes(paint(KitIcon::Settings, kBox), gear.shapes()));

  // Spinner: eight capsules from 4 to 7.2 units out.
  const auto spinner = paint(KitIcon::Spinner, kBox);
  ASSERT_EQ(spinner.size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) {
    const auto& bar = std::get<ui::PathShape>(spinner[k]);
    ASSERT_EQ(bar.points.size(), 14u);
    const double a = static_cast<double>(k) * 3.14159265358979 / 4;
    const Vec2 outer{static_cast<float>(10 + 7.2 * std::cos(a)),
                     static_cast<float>(10 + 7.2 * std::sin(a))};
    const Vec2 inner{static_cast<float>(10 + 4 * std::cos(a)),
                     static_cast<float>(10 + 4 * std::sin(a))};
    // Point 3 is the middle of the seven points round one end and point 10 the middle of the other
    // seven. Their distances show that each bar runs outwards from the inner end.
    EXPECT_NEAR(dist(bar.points[3], outer), 0.71f, 1e-4f);
    EXPECT_NEAR(dist(bar.points[10], inner), 0.71f, 1e-4f);
  }

  // Paperclip: one polyline of 26 points.
  std::vector<Vec2> clip{{5.346268f, 10.48891f}};
  // Half a turn in 12 steps, from −135 to 45 degrees, adds 13 points for the wide bend.
  for (int k = 0; k <= 12; ++k) {
    const double a = -3 * 3.14159265358979 / 4 + k * 3.14159265358979 / 12;
    clip.push_back({static_cast<float>(12.735534 + 2.45 * std::cos(a)),
                    static_cast<float>(6.5644665 + 2.45 * std::sin(a))});
  }
  // The narrow bend takes another half turn, from 45 to 225 degrees, in 10 steps and adds 11
  // points. With the single point at each end that makes 1 + 13 + 11 + 1 = 26.
  for (int k = 0; k <= 10; ++k) {
    const double a = 3.14159265358979 / 4 + k * 3.14159265358979 / 10;
    clip.push_back({static_cast<float>(6.5306716 + 1.225 * std::cos(a)),
                    static_cast<float>(14.5017395 + 1.225 * std::sin(a))});
  }
  clip.push_back({12.16985f, 7.130152f});
  ASSERT_EQ(clip.size(), 26u);
  Recorder want;
  IconCanvas pc = want.canvas(kBox);
  icon_polyline(pc, clip, 0.2f);
  EXPECT_TRUE(same_shapes(paint(KitIcon::Paperclip, kBox), want.shapes()));

  // The open cloud leaves its gap at the bottom: the path ends there.
  const auto cloud = paint(KitIcon::CloudUpload, kBox);
  // The outline is the first shape of the icon; the arrow's parts follow it.
  const auto& contour = std::get<ui::PathShape>(cloud[0]);
  EXPECT_FALSE(contour.closed);
  EXPECT_EQ(contour.points.front(), (Vec2{6.6f, 14.2f}));
  EXPECT_EQ(contour.points.back(), (Vec2{13.4f, 14.2f}));
}

// The farthest reach of a shape: its points, or its circle or rect, with
// the outer half of its stroke.
Rect reach(const ui::Shape& shape) {
  // Starts inside out, so the first point added sets both the minimum and the maximum.
  Rect r{{1e9f, 1e9f}, {-1e9f, -1e9f}};
  auto add = [&r](Vec2 p, float grow) {
    r.min = {std::min(r.min.x, p.x - grow), std::min(r.min.y, p.y - grow)};
    r.max = {std::max(r.max.x, p.x + grow), std::max(r.max.y, p.y + grow)};
  };
  if (const auto* p = std::get_if<ui::PathShape>(&shape)) {
    // A stroke on a path straddles its line, so half its width lies outside.
    for (const Vec2 q : p->points) add(q, p->stroke.width / 2);
  } else if (const auto* c = std::get_if<ui::CircleShape>(&shape)) {
    add(c->center, c->radius + c->stroke.width / 2);
  } else if (const auto* q = std::get_if<ui::RectShape>(&shape)) {
    // Only a stroke centred on the edge reaches outwards; one drawn inside adds nothing to the
    // rect.
    const float grow = q->stroke_kind == ui::StrokeKind::Middle ? q->stroke.width / 2 : 0;
    add(q->rect.min, grow);
    add(q->rect.max, grow);
  }
  return r;
}

TEST(KitIcons, EveryIconPaintsInsideItsBoxAndOtherBytesPaintNothing) {
  const Rect rect{{10, 20}, {58, 68}};  // scale 2.4
  // One full scaled stroke, about 3.4 points, is the tolerance allowed around the box.
  const float stroke = 1.42f * 2.4f;
  const Rect grown{{rect.min.x - stroke, rect.min.y - stroke},
                   {rect.max.x + stroke, rect.max.y + stroke}};
  std::set<int> rect_fills;
  for (int id = 0; id < 256; ++id) {
    SCOPED_TRACE(id);
    const auto shapes = paint(static_cast<KitIcon>(id), rect);
    // Values from the count upwards name no icon, and passing one has to paint nothing.
    if (id >= kKitIconCount) {
      EXPECT_TRUE(shapes.empty());
      continue;
    }
    EXPECT_FALSE(shapes.empty());
    for (const auto& shape : shapes) {
      const Rect r = reach(shape);
      // Both extreme corners inside the grown box mean that the whole reach lies inside it.
      EXPECT_TRUE(grown.contains(r.min) && grown.contains(r.max));
      // Outlined rects have a fill alpha of 0, so only truly filled ones are recorded.
      if (const auto* q = std::get_if<ui::RectShape>(&shape); q && q->fill.a != 0) {
        rect_fills.insert(id);
      }
    }
  }
  // Filled rounded rects belong to these icons alone.
  const std::set<int> allowed{static_cast<int>(KitIcon::Pause), static_cast<int>(KitIcon::Stop),
                              static_cast<int>(KitIcon::Piano), static_cast<int>(KitIcon::Usb),
                              static_cast<int>(KitIcon::Battery)};
  // Equality works both ways: another icon gaining a filled rect fails, and so does a listed one
  // losing its own.
  EXPECT_EQ(rect_fills, allowed);
}

}  // namespace
}  // namespace veltrane::kit
