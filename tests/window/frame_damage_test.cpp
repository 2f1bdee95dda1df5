/*
 * Checks that the damage found between two frames of a small scene covers what changed and little
 * else, and that a partial frame draws just the triangles that reach it. Frames turns a Scene into
 * draw data, and FrameDamage compares that with what it kept from earlier calls, so the order of
 * the next() calls is part of each test. Damage rectangles count rows from the bottom while the
 * scene counts from the top; top_down converts between the two. For partial frames,
 * expected_partial finds the triangles by testing each one, and the result is compared with the
 * drawn ones vertex by vertex.
 */
#include "platform/window/frame_damage.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::window {
namespace {

// With one pixel a point, the scene's coordinates can be compared with damage rectangles without
// scaling.
constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr std::array<float, 3> kClear{0.1f, 0.1f, 0.12f};

// A toolkit frame of 400 x 300 points at one pixel a point: a large panel,
// a text, and a dot at `dot` (none: no dot).
struct Scene {
  ui::Vec2 dot{100.0f, 100.0f};
  bool show_dot = true;
  ui::Color32 panel = ui::Color32::from_premultiplied(40, 60, 80, 255);
  float text_x = 20.0f;
  // A row of small dots across the panel, one command of many triangles;
  // the dot `row_moved` (none: -1) is lowered by `row_drop`.
  bool show_row = false;
  // The value -1 matches no index of the row, so no dot is lowered.
  int row_moved = -1;
  float row_drop = 0.0f;
};

// One context serves all the frames of an instance, so successive draw() calls are successive
// frames of the same interface. The tests finish with the returned draw data before they draw
// again.
class Frames {
 public:
  const void* draw(const Scene& scene) {
    ui::FrameInput input;
    input.screen_rect = {{0.0f, 0.0f}, {static_cast<float>(kWidth), static_cast<float>(kHeight)}};
    input.pixels_per_point = 1.0f;
    context_.run_frame(std::move(input), [&](ui::Context& ctx) {
      ui::Ui ui(ctx, ui::LayerId::background(), ui::Id::make("scene"),
                {{0.0f, 0.0f}, {static_cast<float>(kWidth), static_cast<float>(kHeight)}});
      ui::Painter painter = ui.painter();
      // The panel covers 380 x 280 of the 400 x 300 points, nearly nine tenths of the frame, which
      // is why a change of its colour is expected to redraw everything.
      painter.rect_filled({{10.0f, 10.0f}, {390.0f, 290.0f}}, ui::CornerRadius::same(4.0f),
                          scene.panel);
      painter.line_segment({20.0f, 250.0f}, {380.0f, 260.0f},
                           {1.5f, ui::Color32::from_premultiplied(200, 200, 200, 255)});
      if (scene.show_dot) {
        painter.circle(scene.dot, 5.0f, ui::Color32::from_premultiplied(250, 200, 40, 255), {});
      }
      // The centres run from x = 20 to x = 370 in steps of 10; with a radius of 3, neighbours stay
      // 4 points apart before antialiasing.
      for (int i = 0; scene.show_row && i < 36; ++i) {
        const float drop = i == scene.row_moved ? scene.row_drop : 0.0f;
        painter.circle({20.0f + 10.0f * static_cast<float>(i), 200.0f + drop}, 3.0f,
                       ui::Color32::from_premultiplied(120, 220, 160, 255), {});
      }
    });
    return context_.draw_data();
  }

 private:
  ui::Context context_;
};

// The pixels, rows from the top, that a rectangle of the damage covers.
struct TopDown {
  int x0, y0, x1, y1;
};
// Flipping swaps the two ends: rows 190 to 210 from the bottom become 90 to 110 from the top,
// around a dot at y = 100. The upper end stays exclusive.
TopDown top_down(const PixelRect& r) { return {r.x0, kHeight - r.y1, r.x1, kHeight - r.y0}; }

// Looks at the rectangles alone and not at the full flag, so a test checks that flag first.
bool covers(const Damage& damage, float x, float y) {
  for (const PixelRect& r : damage.rects) {
    const TopDown t = top_down(r);
    if (x >= static_cast<float>(t.x0) && x < static_cast<float>(t.x1) &&
        y >= static_cast<float>(t.y0) && y < static_cast<float>(t.y1)) {
      return true;
    }
  }
  return false;
}

// Adds the rectangles up one by one; the sum is the number of pixels covered only while they do
// not overlap.
long long area(const Damage& damage) {
  long long total = 0;
  for (const PixelRect& r : damage.rects) total += r.area();
  return total;
}

TEST(FrameDamage, FirstFrameIsWholeAndAnUnchangedOneNeedsNothing) {
  Frames frames;
  FrameDamage damage;
  const Scene scene;
  EXPECT_TRUE(damage.next(frames.draw(scene), kWidth, kHeight, kClear).full);
  const Damage again = damage.next(frames.draw(scene), kWidth, kHeight, kClear);
  EXPECT_FALSE(again.full);
  EXPECT_TRUE(again.rects.empty());
  // Forgotten (the kept pixels are gone): whole again.
  damage.forget();
  EXPECT_TRUE(damage.next(frames.draw(scene), kWidth, kHeight, kClear).full);
}

TEST(FrameDamage, AMovedDotDamagesWhereItWasAndWhereItIsOnly) {
  Frames frames;
  FrameDamage damage;
  Scene scene;
  // The first result is dropped: this call only gives the next one a frame to compare with.
  damage.next(frames.draw(scene), kWidth, kHeight, kClear);
  scene.dot = {200.0f, 150.0f};
  const Damage moved = damage.next(frames.draw(scene), kWidth, kHeight, kClear);
  ASSERT_FALSE(moved.full);
  ASSERT_FALSE(moved.rects.empty());
  // Both places and the dot's antialiased edge are drawn again...
  for (const ui::Vec2 centre : {ui::Vec2{100.0f, 100.0f}, ui::Vec2{200.0f, 150.0f}}) {
    // The dot's radius is 5, so points 5.5 from its centre lie in the soft edge just outside it;
    // damage cut to the bare radius would leave traces there.
    for (const ui::Vec2 edge : {ui::Vec2{-5.5f, 0.0f}, ui::Vec2{5.5f, 0.0f}, ui::Vec2{0.0f, -5.5f},
                                ui::Vec2{0.0f, 5.5f}}) {
      EXPECT_TRUE(covers(moved, centre.x + edge.x, centre.y + edge.y))
          << centre.x << "," << centre.y << " + " << edge.x << "," << edge.y;
    }
  }
  // ...and little else: the panel and the line stay.
  EXPECT_FALSE(covers(moved, 300.0f, 250.0f));
  // A dot with its edge spans about 11 pixels, so a 16 x 16 square for each place leaves some room
  // for rounding. The limit is 512 of the frame's 120000 pixels.
  EXPECT_LT(area(moved), 2 * 16 * 16);
  // The rectangles are disjoint: no pixel is drawn twice.
  for (std::size_t i = 0; i < moved.rects.size(); ++i) {
    for (std::size_t j = i + 1; j < moved.rects.size(); ++j) {
      const PixelRect& a = moved.rects[i];
      const PixelRect& b = moved.rects[j];
      // Two rectangles are apart when one ends at or before the other's start on either axis; a
      // shared edge is allowed because the ends are exclusive.
      EXPECT_TRUE(a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0);
    }
  }
  // A dot that goes away is drawn away.
  scene.show_dot = false;
  // The comparison is with the frame before, so the damage lies at (200, 150), where the dot was
  // last drawn.
  const Damage gone = damage.next(frames.draw(scene), kWidth, kHeight, kClear);
  EXPECT_FALSE(gone.full);
  EXPECT_TRUE(covers(gone, 200.0f, 150.0f));
}

TEST(FrameDamage, ChangesThatConcernTheWholeFrameDrawItWhole) {
  struct Case {
    std::string name;
    std::function<void(Scene&)> change;
    int width = kWidth;
    int height = kHeight;
    std::array<float, 3> clear = kClear;
  };
  const std::vector<Case> cases{
      {"the large panel's colour",
       [](Scene& s) { s.panel = ui::Color32::from_premultiplied(90, 60, 40, 255); }},
      {"another size", [](Scene&) {}, kWidth + 10, kHeight},
      {"another clear colour", [](Scene&) {}, kWidth, kHeight, {0.2f, 0.1f, 0.1f}},
  };
  for (const Case& c : cases) {
    // A fresh pair for each case, so that the full redraw comes from the case's own change and not
    // from an earlier one. The size cases change only the numbers given to next(); the scene is
    // drawn as before.
    Frames frames;
    FrameDamage damage;
    Scene scene;
    damage.next(frames.draw(scene), kWidth, kHeight, kClear);
    c.change(scene);
    EXPECT_TRUE(damage.next(frames.draw(scene), c.width, c.height, c.clear).full) << c.name;
  }
}

// The triangles a partial frame must draw, in the order it must draw them:
// for each command, and each damage rectangle its scissor meets, every
// triangle whose pixels (with a pixel of margin) reach into the rectangle.
std::vector<ImDrawVert> expected_partial(const ImDrawData& data, const Damage& damage) {
  std::vector<ImDrawVert> out;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      // The rectangles are walked within each command, so a triangle that reaches two of them is
      // listed twice, once for each.
      for (const PixelRect& r : damage.rects) {
        const TopDown t = top_down(r);
        // A scissor that only touches the rectangle's edge shares no pixel with it, hence the
        // comparisons that include equality.
        if (cmd.ClipRect.z <= static_cast<float>(t.x0) ||
            cmd.ClipRect.x >= static_cast<float>(t.x1) ||
            cmd.ClipRect.w <= static_cast<float>(t.y0) ||
            cmd.ClipRect.y >= static_cast<float>(t.y1)) {
          continue;
        }
        for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
          const ImDrawVert* v[3];
          float lo_x = 1e9f, lo_y = 1e9f, hi_x = -1e9f, hi_y = -1e9f;
          for (int k = 0; k < 3; ++k) {
            // Indices count from the command's own vertex offset, so it is added before looking
            // into the list's shared buffer.
            v[k] = &list.VtxBuffer[static_cast<int>(cmd.VtxOffset) +
                                   list.IdxBuffer[static_cast<int>(cmd.IdxOffset + e) + k]];
            lo_x = std::min(lo_x, v[k]->pos.x);
            hi_x = std::max(hi_x, v[k]->pos.x);
            lo_y = std::min(lo_y, v[k]->pos.y);
            hi_y = std::max(hi_y, v[k]->pos.y);
          }
          // The margin is kept on every side: for a rectangle starting at x = 90, a triangle that
          // ends at 89 is still expected, one that ends at 88.9 is not.
          if (hi_x + 1.0f < static_cast<float>(t.x0) || lo_x - 1.0f > static_cast<float>(t.x1) ||
              hi_y + 1.0f < static_cast<float>(t.y0) || lo_y - 1.0f > static_cast<float>(t.y1)) {
            continue;
          }
          out.insert(out.end(), {*v[0], *v[1], *v[2]});
        }
      }
    }
  }
  return out;
}

// Resolves the indices, so that two frames with differently arranged buffers can be compared by
// what they draw.
std::vector<ImDrawVert> drawn_triangles(const ImDrawData& data) {
  std::vector<ImDrawVert> out;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      for (unsigned e = 0; e < cmd.ElemCount; ++e) {
        out.push_back(list.VtxBuffer[static_cast<int>(cmd.VtxOffset) +
                                     list.IdxBuffer[static_cast<int>(cmd.IdxOffset + e)]]);
      }
    }
  }
  return out;
}

// Compares exactly and in order: a partial frame must repeat the vertices unchanged, and the
// drawing order decides what ends up on top.
bool same_vertices(const std::vector<ImDrawVert>& a, const std::vector<ImDrawVert>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].pos.x != b[i].pos.x || a[i].pos.y != b[i].pos.y || a[i].uv.x != b[i].uv.x ||
        a[i].uv.y != b[i].uv.y || a[i].col != b[i].col) {
      return false;
    }
  }
  return true;
}

// Frame after frame, the partial frame draws every triangle that reaches
// into the damage: those that lie as they lay in earlier frames, beside ones
// that moved, and ones that moved again after an earlier partial frame.
TEST(FrameDamage, APartialFrameDrawsEveryTriangleThatReachesTheDamage) {
  struct Step {
    std::string name;
    int moved = -1;
    float drop = 0.0f;
    ui::Vec2 dot{100.0f, 100.0f};
  };
  // Each step gives absolute values, not increments, and is compared with the step before. Dot 3
  // goes from y = 204 to 209 and back to 200, while the lone dot ends at (200, 200), right on dot
  // 18 of the row.
  const std::vector<Step> steps{
      {"the first frame", -1, 0.0f},
      {"a dot of the row lowered", 3, 4.0f},
      {"the same dot lowered further", 3, 9.0f},
      {"the same dot back, and the lone dot moved", 3, 0.0f, {140.0f, 120.0f}},
      {"nothing changed", 3, 0.0f, {140.0f, 120.0f}},
      {"a dot at the row's far end lowered", 34, 6.0f, {140.0f, 120.0f}},
      {"the lone dot moved onto the row", 34, 6.0f, {200.0f, 200.0f}},
  };
  Frames frames;
  FrameDamage damage;
  Scene scene;
  scene.show_row = true;
  bool partial_seen = false;
  for (const Step& step : steps) {
    scene.row_moved = step.moved;
    scene.row_drop = step.drop;
    scene.dot = step.dot;
    const auto* data = static_cast<const ImDrawData*>(frames.draw(scene));
    const Damage d = damage.next(data, kWidth, kHeight, kClear);
    // A full frame has no partial form to check, and an unchanged one has nothing to draw.
    if (d.full || d.rects.empty()) continue;
    partial_seen = true;
    const auto* partial = static_cast<const ImDrawData*>(damage.partial(data, d, kHeight));
    const std::vector<ImDrawVert> drawn = drawn_triangles(*partial);
    const std::vector<ImDrawVert> expected = expected_partial(*data, d);
    EXPECT_TRUE(same_vertices(drawn, expected))
        << step.name << ": " << drawn.size() / 3 << " triangles drawn of " << expected.size() / 3;
  }
  // Without this, a damage that was full or empty at every step would pass with nothing compared.
  EXPECT_TRUE(partial_seen);
}

}  // namespace
}  // namespace veltrane::window
