#include "platform/window/frame_damage.hpp"

#include <gtest/gtest.h>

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
};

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
      painter.rect_filled({{10.0f, 10.0f}, {390.0f, 290.0f}}, ui::CornerRadius::same(4.0f),
                          scene.panel);
      painter.line_segment({20.0f, 250.0f}, {380.0f, 260.0f},
                           {1.5f, ui::Color32::from_premultiplied(200, 200, 200, 255)});
      if (scene.show_dot) {
        painter.circle(scene.dot, 5.0f, ui::Color32::from_premultiplied(250, 200, 40, 255), {});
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
TopDown top_down(const PixelRect& r) { return {r.x0, kHeight - r.y1, r.x1, kHeight - r.y0}; }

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
  damage.next(frames.draw(scene), kWidth, kHeight, kClear);
  scene.dot = {200.0f, 150.0f};
  const Damage moved = damage.next(frames.draw(scene), kWidth, kHeight, kClear);
  ASSERT_FALSE(moved.full);
  ASSERT_FALSE(moved.rects.empty());
  // Both places and the dot's antialiased edge are drawn again...
  for (const ui::Vec2 centre : {ui::Vec2{100.0f, 100.0f}, ui::Vec2{200.0f, 150.0f}}) {
    for (const ui::Vec2 edge : {ui::Vec2{-5.5f, 0.0f}, ui::Vec2{5.5f, 0.0f}, ui::Vec2{0.0f, -5.5f},
                                ui::Vec2{0.0f, 5.5f}}) {
      EXPECT_TRUE(covers(moved, centre.x + edge.x, centre.y + edge.y))
          << centre.x << "," << centre.y << " + " << edge.x << "," << edge.y;
    }
  }
  // ...and little else: the panel and the line stay.
  EXPECT_FALSE(covers(moved, 300.0f, 250.0f));
  EXPECT_LT(area(moved), 2 * 16 * 16);
  // The rectangles are disjoint: no pixel is drawn twice.
  for (std::size_t i = 0; i < moved.rects.size(); ++i) {
    for (std::size_t j = i + 1; j < moved.rects.size(); ++j) {
      const PixelRect& a = moved.rects[i];
      const PixelRect& b = moved.rects[j];
      EXPECT_TRUE(a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0);
    }
  }
  // A dot that goes away is drawn away.
  scene.show_dot = false;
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
    Frames frames;
    FrameDamage damage;
    Scene scene;
    damage.next(frames.draw(scene), kWidth, kHeight, kClear);
    c.change(scene);
    EXPECT_TRUE(damage.next(frames.draw(scene), c.width, c.height, c.clear).full) << c.name;
  }
}

}  // namespace
}  // namespace veltrane::window
