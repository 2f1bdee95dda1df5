/*
 * Checks how a window is brought inside a viewport, first as plain rectangle arithmetic and then
 * in a live headless context. The table test calls view_window_fit directly. The other draws a
 * window through view_window_show on every frame, changes the rig's screen size and reads the
 * area's rectangle back after the frames settle. Its steps build on each other, because every
 * resize starts from the position the previous one left.
 */
#include "app/views/common/view_window.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "app/state/app_action.hpp"
#include "kit/ui/chrome/chrome.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"
#include "tests/app_views/view_rig.hpp"

namespace veltrane::app {
namespace {

ui::Rect rect(float x0, float y0, float x1, float y1) { return ui::Rect{{x0, y0}, {x1, y1}}; }

// The two axes are fitted separately. A window 600 wide at 700 to 1300 moves left by 276 to 424 to
// 1024 and keeps its height. One 1200 wide cannot fit in 1024, so it takes the full width while
// its y stays at 50.
TEST(ViewWindowFit, AWindowMovesInKeepingItsSizeOrShrinksToTheViewport) {
  struct Case {
    const char* what;
    ui::Rect window;
    ui::Rect viewport;
    ui::Rect expected;
  };
  const ui::Rect main = rect(0, 0, 1024, 700);
  const Case cases[] = {
      {"inside stays", rect(100, 100, 500, 400), main, rect(100, 100, 500, 400)},
      {"past the right edge", rect(700, 100, 1300, 500), main, rect(424, 100, 1024, 500)},
      {"past the bottom right", rect(900, 600, 1200, 900), main, rect(724, 400, 1024, 700)},
      {"above and left", rect(-50, -20, 350, 280), main, rect(0, 0, 400, 300)},
      {"wider than the viewport", rect(200, 50, 1400, 350), main, rect(0, 50, 1024, 350)},
      {"larger both ways", rect(-10, -10, 1500, 1000), main, rect(0, 0, 1024, 700)},
      {"viewport with an origin", rect(0, 0, 200, 100), rect(40, 30, 640, 430),
       rect(40, 30, 240, 130)},
  };
  for (const Case& c : cases) {
    const ui::Rect fitted = view_window_fit(c.window, c.viewport);
    EXPECT_FLOAT_EQ(fitted.min.x, c.expected.min.x) << c.what;
    EXPECT_FLOAT_EQ(fitted.min.y, c.expected.min.y) << c.what;
    EXPECT_FLOAT_EQ(fitted.max.x, c.expected.max.x) << c.what;
    EXPECT_FLOAT_EQ(fitted.max.y, c.expected.max.y) << c.what;
  }
}

// A window left open at 1440 x 900 comes back inside when the main window is
// made 1024 x 700, and is shrunk to it once the main window is smaller still.
TEST(ViewWindowFit, AResizedMainWindowKeepsAnOpenWindowInside) {
  // The draw callback holds a reference to this flag, so it is declared before the rig and
  // outlives it.
  bool open = true;
  view_test::ViewRig rig(
      [&](ui::Ui& ui, FrameOutput&) {
        view_window_show(ui.ctx(), "fit-probe", "Probe", {800.0f, 500.0f}, open, [](ui::Ui&) {});
      },
      {1440.0f, 900.0f});
  rig.settle();
  ui::Context& context = *rig.headless.context;
  std::optional<ui::Rect> shown = ui::area_rect(context, "fit-probe");
  ASSERT_TRUE(shown.has_value());
  // A first showing is centred: (1440 - 800) / 2 = 320, and 320 + 800 = 1120.
  EXPECT_FLOAT_EQ(shown->min.x, 320.0f);
  EXPECT_FLOAT_EQ(shown->max.x, 1120.0f);

  // The rig reads the screen size again on each draw, so assigning it and settling is enough to
  // resize.
  rig.headless.screen = {1024.0f, 700.0f};
  rig.settle();
  shown = ui::area_rect(context, "fit-probe");
  ASSERT_TRUE(shown.has_value());
  EXPECT_LE(shown->max.x, 1024.0f);
  EXPECT_LE(shown->max.y, 700.0f - kit::kStatusBarHeight);
  EXPECT_GE(shown->min.y, kit::kTitleBarHeight);
  EXPECT_GE(shown->min.x, 0.0f);
  // 800 x 500 still fits between the bars, so the window may only have moved.
  EXPECT_FLOAT_EQ(shown->width(), 800.0f);
  EXPECT_FLOAT_EQ(shown->height(), 500.0f);

  // Now both sides are too small for 800 x 500, so the window has to shrink and fill the space
  // between the bars.
  rig.headless.screen = {600.0f, 400.0f};
  rig.settle();
  shown = ui::area_rect(context, "fit-probe");
  ASSERT_TRUE(shown.has_value());
  // Below the title bar and above the status line.
  EXPECT_FLOAT_EQ(shown->min.x, 0.0f);
  EXPECT_FLOAT_EQ(shown->min.y, kit::kTitleBarHeight);
  EXPECT_FLOAT_EQ(shown->width(), 600.0f);
  EXPECT_FLOAT_EQ(shown->max.y, 400.0f - kit::kStatusBarHeight);
}

}  // namespace
}  // namespace veltrane::app
