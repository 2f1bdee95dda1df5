// The toggle switch headless: sizes, flips, knob place and radius.
#include "kit/ui/controls/toggle.hpp"

#include <gtest/gtest.h>

#include "controls_fixture.hpp"
#include "kit/ui/text/kit_text.hpp"

namespace veltrane::kit {
namespace {

using testing::ControlsHarness;

// The knob: the last white circle.
std::optional<ui::CircleShape> knob(ControlsHarness& h) {
  // Stays empty when no white circle was painted, which is why a caller asserts on it before
  // reading the radius. A later match replaces an earlier one.
  std::optional<ui::CircleShape> found;
  for (const ui::CircleShape& c : h.shapes_of<ui::CircleShape>()) {
    if (c.fill == Color32::white()) found = c;
  }
  return found;
}

TEST(KitToggleShow, WidthWithAndWithoutALabel) {
  ControlsHarness h(true);
  bool on = false;
  ui::Response bare;
  ui::Response labelled;
  float label_width = 0.0f;
  h.idle([&](ui::Ui& ui) {
    // With the last member false the label takes no width, although "Loop" is still passed.
    bare = kit_toggle_show(ui, {"Loop", on, KitControlSize::Small, false});
    labelled = kit_toggle_show(ui, {"Loop", on, KitControlSize::Large, true});
    // Measured in the same frame with the same painter, so the expected width holds for whatever
    // font is loaded. The 49 added to it is the bare 38 plus 11.
    label_width = kit_text_width(ui.painter(), "Loop", ui::FontId{13.5f, "proportional"});
  });
  EXPECT_EQ(bare.rect.width(), 38.0f);
  EXPECT_EQ(bare.rect.height(), 24.0f);
  EXPECT_FLOAT_EQ(labelled.rect.width(), label_width + 49.0f);
  EXPECT_EQ(labelled.rect.height(), 34.0f);
}

TEST(KitToggleShow, ClicksInConsecutiveFramesFlipTwiceAndMarkBothChanged) {
  ControlsHarness h(true, true);
  // The toggle flips this variable itself; the test never assigns it, so its value shows how many
  // flips took place.
  bool on = false;
  ui::Response r;
  const auto body = [&](ui::Ui& ui) {
    r = kit_toggle_show(ui, {"Sync", on, KitControlSize::Medium, false});
  };
  h.idle(body);
  // The position is known only after a frame has been laid out, hence the idle frame before the
  // first press.
  const ui::Vec2 at = r.rect.center();
  h.frame({testing::move_to(at), testing::press_at(at, true)}, body);
  // Held down: the knob shrinks to 6.
  ASSERT_TRUE(knob(h));
  EXPECT_EQ(knob(h)->radius, 6.0f);
  h.frame({testing::press_at(at, false)}, body);
  EXPECT_TRUE(r.changed);
  EXPECT_TRUE(on);
  // Reduced motion: the knob is at its end in the frame of the click,
  // 9 inside the track's right end, radius 7 again.
  EXPECT_FLOAT_EQ(knob(h)->center.x, r.rect.min.x + 26.0f);
  EXPECT_EQ(knob(h)->radius, 7.0f);
  // The second press comes in the very next frame. A press alone reports no change; the flip waits
  // for the release.
  h.frame({testing::press_at(at, true)}, body);
  EXPECT_FALSE(r.changed);
  h.frame({testing::press_at(at, false)}, body);
  EXPECT_TRUE(r.changed);
  EXPECT_FALSE(on);
  // Off is 12 from the left and on is 26, a travel of 14.
  EXPECT_FLOAT_EQ(knob(h)->center.x, r.rect.min.x + 12.0f);
  // `changed` lasts for the frame of the click and is false again without new input.
  h.idle(body);
  EXPECT_FALSE(r.changed);
}

TEST(KitToggleShow, KnobSlidesOverTheTransitionAndKeyboardFlips) {
  ControlsHarness h;
  bool on = false;
  ui::Response r;
  const auto body = [&](ui::Ui& ui) {
    r = kit_toggle_show(ui, {"Sync", on, KitControlSize::Medium, true});
  };
  h.idle(body);
  const ui::Vec2 at = r.rect.center();
  h.frame({testing::move_to(at), testing::press_at(at, true)}, body);
  // The release frame starts the slide, so its own 0.08 step does not count towards it. The knob
  // is then checked at 0.08, still between the ends, and at 0.16, arrived.
  h.frame({testing::press_at(at, false)}, body, 0.08);
  ASSERT_TRUE(on);
  EXPECT_FLOAT_EQ(knob(h)->center.x, r.rect.min.x + 12.0f) << "starts where it was";
  h.idle(body, 0.08);
  EXPECT_GT(knob(h)->center.x, r.rect.min.x + 12.0f);
  EXPECT_LT(knob(h)->center.x, r.rect.min.x + 26.0f);
  h.idle(body, 0.08);
  EXPECT_FLOAT_EQ(knob(h)->center.x, r.rect.min.x + 26.0f);
  // Focused by the click: Space flips it back, once.
  ASSERT_TRUE(r.has_focus);
  // The key press is enough, no release is sent. A second flip in the same frame would leave `on`
  // true.
  h.frame({testing::key(input::keys::kSpace, true)}, body);
  EXPECT_TRUE(r.changed);
  EXPECT_FALSE(on);
}

}  // namespace
}  // namespace veltrane::kit
