// The split pane headless: stored sizes that are not finite, areas too
// small for both minimums, the divider's thickness, double clicks, drags on
// every side and clicks that do not move.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "inputs_fixture.hpp"
#include "kit/ui/inputs/inputs.hpp"

namespace veltrane::kit {
namespace {

using inputs_testing::InputsHarness;
using inputs_testing::move_to;
using inputs_testing::press_at;

// Shows a split pane in the harness and records the rects its two bodies receive, from which
// shown() and divider() work out the layout. The stored size belongs to the rig and is passed in
// on each frame, so a test can compare what is stored with what is shown. At least one frame must
// run before divider() or drag_by() is used, since both rely on the recorded rects.
struct SplitRig {
  InputsHarness h;
  KitSplitPane pane{3, 200.0f, 100.0f, 150.0f, SplitSide::Left};
  // NaN stands for no stored size: the pane then shows its default of 200.
  float stored = std::numeric_limits<float>::quiet_NaN();
  ui::Rect primary;
  ui::Rect secondary;

  void frame(std::vector<ui::InputEvent> events, double step = 0.1) {
    h.frame(
        std::move(events),
        [&](ui::Ui& ui) {
          kit_split_pane_show(
              ui, pane, stored, [&](ui::Ui& p) { primary = p.max_rect(); },
              [&](ui::Ui& s) { secondary = s.max_rect(); });
        },
        step);
  }
  // The size along the split axis: a width for left and right, a height for top and bottom.
  float shown() const {
    return pane.side == SplitSide::Left || pane.side == SplitSide::Right ? primary.width()
                                                                         : primary.height();
  }
  // The divider's centre: between the two panes.
  ui::Vec2 divider() const {
    switch (pane.side) {
      case SplitSide::Left:
        return {(primary.max.x + secondary.min.x) / 2.0f, primary.center().y};
      case SplitSide::Right:
        return {(secondary.max.x + primary.min.x) / 2.0f, primary.center().y};
      case SplitSide::Top:
        return {primary.center().x, (primary.max.y + secondary.min.y) / 2.0f};
      case SplitSide::Bottom:
        return {primary.center().x, (secondary.max.y + primary.min.y) / 2.0f};
    }
    return {};
  }
  void drag_by(ui::Vec2 by) {
    // Taken once at the start, because the divider moves along with the drag.
    const ui::Vec2 a = divider();
    const ui::Vec2 b{a.x + by.x, a.y + by.y};
    frame({move_to(a), press_at(a, true)});
    frame({move_to({(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f})});
    frame({move_to(b)});
    frame({press_at(b, false)});
    // A frame after the release, so that the recorded rects reflect the final stored size.
    frame({});
  }
};

TEST(KitSplitPane, NonFiniteStoredSizeShowsTheDefaultWithoutWritingIt) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    SplitRig rig;
    rig.pane.default_size = 900.0f;  // beyond hi = 600 − 8 − 150
    rig.stored = bad;
    rig.frame({});
    rig.frame({});
    // The default of 900 is cut to 600 − 8 − 150 = 442 for display only; the stored value stays
    // non-finite.
    EXPECT_EQ(rig.shown(), 442.0f);
    EXPECT_EQ(rig.secondary.width(), 150.0f);
    EXPECT_TRUE(!std::isfinite(rig.stored)) << bad;
  }
}

TEST(KitSplitPane, DragsOnEverySideFollowThePointer) {
  struct Case {
    SplitSide side;
    ui::Vec2 by;
    float expected;
  };
  // From 200, a move of +60 gives 200 + 60 = 260 on the left but 200 − 60 = 140 on the right. The
  // last case asks for 200 − 500 = −300 and stops at the minimum of 100.
  const Case cases[] = {
      {SplitSide::Left, {60.0f, 0.0f}, 260.0f},   {SplitSide::Left, {-60.0f, 0.0f}, 140.0f},
      {SplitSide::Right, {60.0f, 0.0f}, 140.0f},  // toward the primary side: smaller
      {SplitSide::Right, {-60.0f, 0.0f}, 260.0f}, {SplitSide::Top, {0.0f, 40.0f}, 240.0f},
      {SplitSide::Bottom, {0.0f, 40.0f}, 160.0f}, {SplitSide::Left, {-500.0f, 0.0f}, 100.0f},
  };
  for (const Case& c : cases) {
    SplitRig rig;
    rig.pane.side = c.side;
    rig.stored = 200.0f;
    rig.frame({});
    rig.drag_by(c.by);
    EXPECT_EQ(rig.stored, c.expected) << static_cast<int>(c.side) << " " << c.by.x << c.by.y;
    EXPECT_EQ(rig.shown(), c.expected);
  }
}

TEST(KitSplitPane, AClickWithoutMovementChangesNothing) {
  SplitRig rig;
  rig.stored = std::numeric_limits<float>::quiet_NaN();
  rig.frame({});
  const ui::Vec2 at = rig.divider();
  rig.frame({move_to(at), press_at(at, true)});
  rig.frame({press_at(at, false)});
  rig.frame({});
  // Not even the default of 200 that is on screen may be written back by a press and release in
  // place.
  EXPECT_TRUE(std::isnan(rig.stored));
  EXPECT_EQ(rig.shown(), 200.0f);
}

TEST(KitSplitPane, DoubleClickStoresTheDefaultUnclamped) {
  SplitRig rig;
  rig.pane.default_size = 900.0f;
  rig.stored = 300.0f;
  rig.frame({});
  const ui::Vec2 at = rig.divider();
  // Steps of 0.05 s put the second press 0.1 s after the first, close enough to count as a double
  // click.
  rig.frame({move_to(at), press_at(at, true)}, 0.05);
  rig.frame({press_at(at, false)}, 0.05);
  rig.frame({press_at(at, true)}, 0.05);
  rig.frame({press_at(at, false)}, 0.05);
  // The stored size keeps the full 900 and only the display is limited, so an area 1100 long,
  // where the limit is 1100 − 8 − 150 = 942, could show all of it.
  EXPECT_EQ(rig.stored, 900.0f);
  EXPECT_EQ(rig.shown(), 442.0f);
}

TEST(KitSplitPane, TooSmallAreaSharesByTheMinimumsAndCannotBeDragged) {
  SplitRig rig;
  rig.h.area = {{100.0f, 100.0f}, {358.0f, 400.0f}};  // L − 8 = 250 < 100 + 150
  rig.stored = 200.0f;
  rig.frame({});
  EXPECT_EQ(rig.shown(), 100.0f);                     // 100 · 250 / 250
  rig.h.area = {{100.0f, 100.0f}, {208.0f, 400.0f}};  // L − 8 = 100
  rig.frame({});
  // The minimums 100 and 150 share the 100 that is left: 100 · 100 / 250 = 40 for the primary and
  // 60 for the secondary.
  EXPECT_EQ(rig.shown(), 40.0f);
  rig.drag_by({30.0f, 0.0f});
  EXPECT_EQ(rig.shown(), 40.0f);
}

TEST(KitSplitPane, AnAreaNarrowerThanTheDividerIsAllDivider) {
  SplitRig rig;
  rig.h.area = {{100.0f, 100.0f}, {105.0f, 400.0f}};
  rig.stored = 200.0f;
  rig.frame({});
  EXPECT_EQ(rig.primary.width(), 0.0f);
  EXPECT_EQ(rig.secondary.width(), 0.0f);
  // The divider is normally 8 thick, but takes just the 5 that exist.
  EXPECT_EQ(rig.secondary.min.x - rig.primary.max.x, 5.0f);
}

TEST(KitSplitPane, LosingWindowFocusDropsTheDrag) {
  SplitRig rig;
  rig.stored = 200.0f;
  rig.frame({});
  const ui::Vec2 a = rig.divider();
  rig.frame({move_to(a), press_at(a, true)});
  rig.frame({move_to({a.x + 40.0f, a.y})});
  // The stored size follows the pointer during the drag, not only at the release.
  EXPECT_EQ(rig.stored, 240.0f);
  rig.h.window_focused = false;
  rig.frame({move_to({a.x + 80.0f, a.y})});
  rig.h.window_focused = true;
  // The drag must not resume when focus returns, although no release has been sent: the moves to
  // +80 and +90 both leave 240 in place.
  rig.frame({move_to({a.x + 90.0f, a.y})});
  rig.frame({press_at({a.x + 90.0f, a.y}, false)});
  EXPECT_EQ(rig.stored, 240.0f);
}

}  // namespace
}  // namespace veltrane::kit
