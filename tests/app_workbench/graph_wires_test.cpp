// Wires: detours around modules, picking, marker anchors, the secondary
// button latch and the port marker.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/workbench/graph/wires.hpp"
#include "kit/data/node_graph/node_graph.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {
namespace {

// Checks the graph's wire helpers by calling them with hand-made points, boxes and pointer events
// and comparing the results. The dash test takes its corners from route_modulation_wire, so it
// relies on the routing that the cases before it pin down. Picking and marker placement are plain
// calls, while the latch needs a context that lives across frames, since its flag and the pointer
// state carry over from one frame to the next. The port marker is read back from the shape list it
// paints into.
TEST(RouteModulationWire, KeepsTheCurveUnlessAModuleIsInTheWay) {
  const Vec2 start{0, 50};
  const Vec2 end{400, 50};
  const std::vector<Vec2> curve = kit::node_graph_cable_curve(start, end);
  struct Case {
    const char* name;
    std::vector<Rect> boxes;
  };
  const Case clear[] = {
      {"no modules", {}},
      {"module far below", {{{150, 200}, {250, 300}}}},
      // The box is shrunk by one point before the overlap test.
      {"edge within one point", {{{150, -50}, {250, 50.5f}}}},
      {"left of the start", {{{-300, 0}, {-1, 100}}}},
  };
  for (const Case& c : clear)
    EXPECT_EQ(route_modulation_wire(start, end, 1.0f, c.boxes), curve) << c.name;

  struct Detour {
    const char* name;
    Vec2 start;
    Vec2 end;
    float zoom;
    std::vector<Rect> boxes;
    // Height of the long middle leg. In the last case the boxes span -500 to 400, so the choice is
    // between -518 and 418, and 418 is nearer to y 50.
    float lane;
  };
  // A lane lies 18 points times the zoom outside the boxes, on the side nearer to the wire's ends.
  // In the first case the lanes are -18 and 118, both 68 away from y 50, and the upper one wins.
  // At zoom 2 the gap is 36, so from y 90 the lane at 136 is 46 away and the one at -36 is 126
  // away.
  const Detour detours[] = {
      {"equal distances go above", start, end, 1.0f, {{{150, 0}, {250, 100}}}, -18.0f},
      {"edge beyond one point: nearer below",
       start,
       end,
       1.0f,
       {{{150, -50}, {250, 51.5f}}},
       69.5f},
      {"nearer below", {0, 90}, {400, 90}, 2.0f, {{{150, 0}, {250, 100}}}, 136.0f},
      // The lanes clear every given box, not only the one in the way.
      {"lanes clear all boxes",
       start,
       end,
       1.0f,
       {{{150, 0}, {250, 100}}, {{600, -500}, {900, -400}}, {{600, 300}, {900, 400}}},
       418.0f},
  };
  for (const Detour& d : detours) {
    // The stub at each end has the same length as the gap between lane and boxes, so one value
    // serves both.
    const float e = 18.0f * d.zoom;
    const std::vector<Vec2> want{d.start,
                                 {d.start.x + e, d.start.y},
                                 {d.start.x + e, d.lane},
                                 {d.end.x - e, d.lane},
                                 {d.end.x - e, d.end.y},
                                 d.end};
    EXPECT_EQ(route_modulation_wire(d.start, d.end, d.zoom, d.boxes), want) << d.name;
  }
}

// A detour is painted dashed along all its legs: its path passes every
// corner, its pieces are short, and each leg, the long lane between the
// stubs included, has painted dashes (the dashed painter leaves out every
// third piece). A curve is painted as it is.
TEST(ModulationWirePath, EveryLegOfADetourHasDashes) {
  const Vec2 start{0, 50};
  const Vec2 end{400, 50};
  EXPECT_EQ(modulation_wire_path(start, end, 1.0f, {}), kit::node_graph_cable_curve(start, end));
  for (const float zoom : {0.5f, 1.0f, 2.0f}) {
    SCOPED_TRACE(zoom);
    const std::vector<Rect> boxes{{{150, 0}, {250, 100}}};
    const std::vector<Vec2> corners = route_modulation_wire(start, end, zoom, boxes);
    // Six corners prove that the box forced a detour, which the leg checks below depend on.
    ASSERT_EQ(corners.size(), 6u);
    const std::vector<Vec2> path = modulation_wire_path(start, end, zoom, boxes);
    ASSERT_EQ(path.front(), start);
    ASSERT_EQ(path.back(), end);
    for (std::size_t i = 1; i < path.size(); ++i) {
      EXPECT_LE(std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y),
                kModulationDashLength * zoom + 1e-3f);
    }
    for (std::size_t leg = 1; leg < corners.size(); ++leg) {
      const Vec2 a = corners[leg - 1];
      const Vec2 b = corners[leg];
      // The painted pieces lying on this leg.
      float painted = 0.0f;
      for (std::size_t i = 1; i < path.size(); ++i) {
        const Vec2 p = path[i - 1];
        const Vec2 q = path[i];
        const auto on_leg = [&](Vec2 v) {
          // The cross product is the leg's length times the distance of v from its line. On the
          // 364 point lane at zoom 1, the limit of 0.01 therefore allows a distance of about
          // 0.00003.
          const float cross = (b.x - a.x) * (v.y - a.y) - (b.y - a.y) * (v.x - a.x);
          return std::fabs(cross) < 1e-2f && v.x >= std::fmin(a.x, b.x) - 1e-3f &&
                 v.x <= std::fmax(a.x, b.x) + 1e-3f && v.y >= std::fmin(a.y, b.y) - 1e-3f &&
                 v.y <= std::fmax(a.y, b.y) + 1e-3f;
        };
        // Counting from zero, pieces 2, 5, 8 and so on are the gaps. A piece counts for a leg when
        // both its ends lie on it.
        if ((i - 1) % 3 != 2 && on_leg(p) && on_leg(q)) {
          painted += std::hypot(q.x - p.x, q.y - p.y);
        }
      }
      const float length = std::hypot(b.x - a.x, b.y - a.y);
      EXPECT_GE(painted, 0.5f * length - kModulationDashLength * zoom) << "leg " << leg;
      // For a leg no longer than two dashes the bound above is zero or less, so this check is what
      // proves that a short stub is painted.
      EXPECT_GT(painted, 0.0f) << "leg " << leg;
    }
  }
}

TEST(PickWire, NearestWithinTheLimitEarlierOnTies) {
  const auto horizontal = [](LinkKind kind, std::uint64_t index, float y) {
    return LinkHit{kind, index, {{0, y}, {100, y}}};
  };
  struct Case {
    const char* name;
    std::vector<LinkHit> wires;
    Vec2 pointer;
    // Position in the list that was passed in, not LinkHit's own index: in the first case both
    // wires carry index 0.
    std::optional<std::size_t> picked;
  };
  // The limit is 8 and counts as inside, so a wire at y 58 is picked from y 50 and one at 58.5 is
  // not. Distance is measured to the segment: the pointer at x 109 is level with the wire but 9
  // beyond its end.
  const Case cases[] = {
      {"equal distance: the earlier",
       {horizontal(LinkKind::Cable, 0, 45), horizontal(LinkKind::Modulation, 0, 55)},
       {50, 50},
       0},
      {"the nearer, though later",
       {horizontal(LinkKind::Cable, 0, 44), horizontal(LinkKind::Cable, 1, 53)},
       {50, 50},
       1},
      {"exactly at the limit", {horizontal(LinkKind::Cable, 0, 58)}, {50, 50}, 0},
      {"beyond the limit", {horizontal(LinkKind::Cable, 0, 58.5f)}, {50, 50}, std::nullopt},
      {"past the end of the wire", {horizontal(LinkKind::Cable, 0, 50)}, {109, 50}, std::nullopt},
      {"a wire without points", {LinkHit{LinkKind::Cable, 0, {}}}, {50, 50}, std::nullopt},
      {"no wires", {}, {50, 50}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pick_wire_under_pointer(c.pointer, c.wires, 8.0f), c.picked) << c.name;
  }
}

TEST(WireMarkerAnchor, MiddleAvoidingModulesClampedToTheClip) {
  std::vector<Vec2> points;
  for (int i = 0; i <= 10; ++i) points.push_back({10.0f * static_cast<float>(i), 50.0f});
  const Rect wide{{-1000, -1000}, {1000, 1000}};
  struct Case {
    const char* name;
    Rect clip;
    std::vector<Rect> boxes;
    std::optional<Rect> anchor;
  };
  // The marker is a 12 point square around the chosen point, then cut to the clip. The last case
  // keeps the middle point at x 50, left of the clip, so both sides land on 200 and the width is
  // zero.
  const Case cases[] = {
      {"the middle point", wide, {}, Rect{{44, 44}, {56, 56}}},
      // The grown box covers 40, 50 and 60; 30 and 70 tie, the earlier wins.
      {"around a module", wide, {{{45, 40}, {55, 60}}}, Rect{{24, 44}, {36, 56}}},
      {"clamped to the clip", {{0, 0}, {100, 53}}, {}, Rect{{44, 44}, {56, 53}}},
      {"only the clip's points", {{72, 0}, {200, 100}}, {}, Rect{{74, 44}, {86, 56}}},
      {"nothing usable keeps the middle", {{200, 0}, {300, 100}}, {}, Rect{{200, 44}, {200, 56}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wire_marker_anchor(c.clip, c.boxes, points), c.anchor) << c.name;
  }
  EXPECT_EQ(wire_marker_anchor(wide, {}, {}), std::nullopt);
}

// One frame of a test context with `events`; returns what the latch gave.
struct LatchFrames {
  ui::Context context;
  double time = 0.0;
  bool flag = false;
  bool run(std::vector<ui::InputEvent> events, bool enabled = true) {
    time += 0.1;
    ui::FrameInput input;
    input.time = time;
    input.events = std::move(events);
    bool result = false;
    context.run_frame(std::move(input), [&](ui::Context& ctx) {
      ui::Ui ui(ctx, ui::LayerId::background(), ui::Id::make("latch"), {{0, 0}, {400, 400}});
      // The flag outlives the frame, and the assignment keeps the value of the last pass if the
      // body runs more than once.
      result = latch_toggle_on_click(flag, ui, {{100, 100}, {200, 200}}, enabled);
    });
    return result;
  }
};

input::PointerButtonEvent latch_button(Vec2 at, bool pressed,
                                       ui::PointerButton button = ui::PointerButton::Secondary) {
  return input::PointerButtonEvent{at, button, pressed, {}};
}

TEST(LatchToggleOnClick, HoldsOneFrameAfterTheRelease) {
  LatchFrames frames;
  EXPECT_FALSE(frames.run({input::PointerMoved{{150, 150}}}));
  EXPECT_TRUE(frames.run({latch_button({150, 150}, true)}));
  EXPECT_TRUE(frames.flag);
  EXPECT_TRUE(frames.run({}));  // still held
  // On the release the flag is already false while the call still returns true; the next frame is
  // the first to return false.
  EXPECT_TRUE(frames.run({latch_button({150, 150}, false)}));
  EXPECT_FALSE(frames.flag);
  EXPECT_FALSE(frames.run({}));

  struct Case {
    const char* name;
    Vec2 at;
    ui::PointerButton button;
    bool enabled;
  };
  const Case refused[] = {
      {"outside the rectangle", {250, 150}, ui::PointerButton::Secondary, true},
      {"primary button", {150, 150}, ui::PointerButton::Primary, true},
      {"disabled", {150, 150}, ui::PointerButton::Secondary, false},
  };
  for (const Case& c : refused) {
    LatchFrames f;
    f.run({input::PointerMoved{c.at}});
    EXPECT_FALSE(f.run({latch_button(c.at, true, c.button)}, c.enabled)) << c.name;
    EXPECT_FALSE(f.flag) << c.name;
  }
}

TEST(PortMarker, RadiusByZoomAndItsTwoCircles) {
  struct Case {
    float zoom;
    float radius;
  };
  // Zoom 1 and 3 both give 4, so the radius stops growing. At 0.2 it is 1.1 instead of the
  // proportional 0.8, so it shrinks more slowly than the graph.
  const Case cases[] = {
      {1.0f, 4.0f}, {0.1f, 0.782f}, {0.2f, 1.1f}, {0.5f, 2.0f}, {3.0f, 4.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(port_marker_radius(c.zoom), c.radius, 1e-6f) << c.zoom;
  EXPECT_TRUE(std::isnan(port_marker_radius(std::nanf(""))));

  ui::Graphics graphics;
  ui::Painter painter(graphics, ui::LayerId::background(), {{0, 0}, {500, 500}});
  const Color32 ring = Color32::opaque(64, 196, 255);
  const Color32 base = Color32::opaque(12, 15, 22);
  draw_port_marker(painter, 30, 40, 1.0f, ring, base);
  const auto& shapes = graphics.list(ui::LayerId::background());
  ASSERT_EQ(shapes.size(), 2u);
  const auto& disc = std::get<ui::CircleShape>(shapes[0].shape);
  const auto& outline = std::get<ui::CircleShape>(shapes[1].shape);
  EXPECT_EQ(disc.center, (Vec2{30, 40}));
  EXPECT_EQ(disc.radius, 4.0f);
  EXPECT_EQ(disc.fill, base);
  EXPECT_EQ(outline.radius, 4.0f);
  EXPECT_EQ(outline.stroke, (ui::Stroke{1.1f, ring}));
  // The outline comes second in the list, so a visible fill would cover the disc beneath it.
  EXPECT_EQ(outline.fill.a, 0);
}

}  // namespace
}  // namespace veltrane::workbench
