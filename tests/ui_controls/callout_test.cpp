// Callout metrics at the width limits, the callout's layouts and buttons,
// and the badge's size.
#include "kit/ui/controls/callout.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "controls_fixture.hpp"
#include "kit/ui/text/kit_text.hpp"

namespace veltrane::kit {
namespace {

using testing::ControlsHarness;

// Checks which layout the callout picks for a given width, what it paints and reports, and how the
// badge is sized. Each test draws through a ControlsHarness, then reads the painted shapes or the
// responses its draw lambda saved. The metrics need a live Ui because label widths are measured
// with its painter. The click test depends on frame order: button positions are worked out from a
// frame already painted, and press and release go in separate frames.
TEST(KitCalloutMetrics, ActionInlineAndSideBySideLimits) {
  ControlsHarness h;
  KitCallout closable;
  closable.closable = true;
  closable.action_label = std::string("OK");  // narrow: the 76 minimum applies
  KitCallout plain;
  KitCallout plain_closable;
  plain_closable.closable = true;
  h.idle([&](ui::Ui& ui) {
    const Color32 s = h.theme.accent_text;
    // At 316 the 76 action and the 30 close button leave 210 for the rest; one unit less and the
    // action is no longer inline.
    const CalloutMetrics at316 = kit_callout_metrics(ui, 316, closable, s);
    EXPECT_EQ(at316.action_width, 76.0f);
    EXPECT_EQ(at316.close_width, 30.0f);
    EXPECT_TRUE(at316.action_inline);
    EXPECT_FALSE(kit_callout_metrics(ui, 315, closable, s).action_inline);
    EXPECT_TRUE(kit_callout_metrics(ui, 118, plain, s).side_by_side);
    EXPECT_FALSE(kit_callout_metrics(ui, 117.9f, plain, s).side_by_side);
    // The close button's 30 adds directly to the plain limit of 118, so this limit is 148.
    EXPECT_TRUE(kit_callout_metrics(ui, 148, plain_closable, s).side_by_side);
    EXPECT_FALSE(kit_callout_metrics(ui, 147, plain_closable, s).side_by_side);
    EXPECT_TRUE(kit_callout_metrics(ui, 10, plain, s).action_inline) << "no action";
    // A NaN width has to fall back to the stacked layout.
    EXPECT_FALSE(kit_callout_metrics(ui, NAN, plain, s).side_by_side);
    EXPECT_EQ(plain.action_label, std::nullopt);
    EXPECT_EQ(kit_callout_metrics(ui, 400, plain, s).action_width, 0.0f);
    KitCallout wide = closable;
    wide.action_label = std::string("Download and install the update");
    // Measured with the same font and size as the action label; another font would make the
    // expected width meaningless. Past the 76 minimum, the button is the text plus 22.
    const float text =
        kit_text_width(ui.painter(), *wide.action_label, ui::FontId{12.0f, "proportional"});
    EXPECT_FLOAT_EQ(kit_callout_metrics(ui, 400, wide, s).action_width, text + 22.0f);
  });
}

TEST(KitCalloutShow, ButtonsReportOnlyTheirOwnFrameAndStackedHasNoCircle) {
  ControlsHarness h;
  KitCallout callout;
  callout.title = "Update ready";
  callout.body = "Restart to finish installing.";
  callout.action_label = std::string("Restart");
  callout.close_label = "Dismiss";
  callout.status = KitStatus::Success;
  callout.closable = true;
  KitCalloutResponse out;
  int actions = 0;
  int dismissals = 0;
  const auto body = [&](ui::Ui& ui) {
    out = kit_callout_show(ui, callout);
    // The flags are added up over all frames, so a click reported in two frames would count 2 and
    // fail.
    actions += out.action_clicked;
    dismissals += out.dismissed;
  };
  h.idle(body);
  h.idle(body);
  // Find the buttons by their accessibility-free geometry: the close button
  // is the right-most 24-square, the action button left of it.
  const float right = h.area.max.x - 13.0f;
  const auto rects = h.shapes_of<ui::RectShape>();
  ASSERT_FALSE(rects.empty());
  const ui::Rect frame = rects.front().rect;
  EXPECT_EQ(rects.front().fill, kit_color_lerp(h.theme.surface_raised, h.theme.success, 0.09f))
      << "frame first";
  // The 10 margins cancel out, so this is the frame's vertical middle: a height of 60 gives 10 +
  // 20 = 30 below its top.
  const float cy = frame.min.y + 10.0f + (frame.height() - 20.0f) / 2.0f;
  const ui::Vec2 close{right - 12.0f, cy};
  h.frame({testing::move_to(close), testing::press_at(close, true)}, body);
  h.frame({testing::press_at(close, false)}, body);
  EXPECT_EQ(dismissals, 1);
  EXPECT_EQ(actions, 0);
  // Steps left over the 24 close square and a 6 gap, then 30 into the action button, which is at
  // least 76 wide, so the point lands inside it.
  const ui::Vec2 action{right - 24.0f - 6.0f - 30.0f, cy};
  h.frame({testing::move_to(action), testing::press_at(action, true)}, body);
  h.frame({testing::press_at(action, false)}, body);
  EXPECT_EQ(actions, 1);
  EXPECT_EQ(dismissals, 1);
  // A frame without input must clear both flags, since out holds only the latest response.
  h.idle(body);
  EXPECT_FALSE(out.action_clicked);
  EXPECT_FALSE(out.dismissed);

  // Narrow: stacked, no circle behind the icon.
  h.area = {{100, 100}, {230, 600}};
  // The area is now 130 wide, below the 148 a closable callout needs for side by side.
  h.idle(body);
  for (const ui::CircleShape& c : h.shapes_of<ui::CircleShape>()) EXPECT_NE(c.radius, 11.0f);
  h.area = {{100, 100}, {700, 600}};
  h.idle(body);
  // The loop above also passes when no circle is painted at all. Finding radius 11 at 600 wide
  // proves that it is the right radius to look for.
  bool circle = false;
  for (const ui::CircleShape& c : h.shapes_of<ui::CircleShape>())
    circle = circle || c.radius == 11.0f;
  EXPECT_TRUE(circle);
  // Neutral: no circle even side by side.
  callout.status = KitStatus::Neutral;
  h.idle(body);
  for (const ui::CircleShape& c : h.shapes_of<ui::CircleShape>()) EXPECT_NE(c.radius, 11.0f);
}

TEST(KitCalloutShow, AnEmptyBodyAddsNoTextAndNoSpace) {
  ControlsHarness h;
  KitCallout callout;
  callout.title = "Saved";
  ui::Response after_empty;
  ui::Response after_body;
  h.idle([&](ui::Ui& ui) {
    kit_callout_show(ui, callout);
    // The probe is allocated right after the callout, so its top edge shows how much height the
    // callout took.
    after_empty =
        ui.ctx().interact(ui.allocate({10, 10}), ui::Id::make("probe"), ui::Sense::hover());
  });
  EXPECT_EQ(h.shapes_of<ui::TextShape>().size(), 1u);
  callout.body = "x";
  h.idle([&](ui::Ui& ui) {
    kit_callout_show(ui, callout);
    after_body =
        ui.ctx().interact(ui.allocate({10, 10}), ui::Id::make("probe"), ui::Sense::hover());
  });
  EXPECT_EQ(h.shapes_of<ui::TextShape>().size(), 2u);
  EXPECT_GT(after_body.rect.min.y, after_empty.rect.min.y);
}

TEST(KitBadgeShow, AtLeastTwentyHighAndTextPlusFourteenWide) {
  ControlsHarness h;
  ui::Response r;
  float text_width = 0.0f;
  h.idle([&](ui::Ui& ui) {
    r = kit_badge_show(ui, {"3", KitStatus::Warning});
    text_width = kit_text_width(ui.painter(), "3", ui::FontId{11.0f, "proportional"});
  });
  EXPECT_EQ(r.rect.height(), 20.0f);
  // The width is rounded up to a whole unit: a text 6.3 wide gives 20.3, hence 21.
  EXPECT_EQ(r.rect.width(), std::ceil(text_width + 14.0f));
  const auto rects = h.shapes_of<ui::RectShape>();
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].fill, kit_with_straight_alpha(h.theme.warning, 20));
  EXPECT_EQ(rects[0].stroke.color, kit_with_straight_alpha(h.theme.warning, 44));
}

}  // namespace
}  // namespace veltrane::kit
