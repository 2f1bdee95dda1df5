// Contrast helpers against the luminance formula, and palette rows headless.
#include "kit/ui/controls/palette_row.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "controls_fixture.hpp"

namespace veltrane::kit {
namespace {

using testing::ControlsHarness;

TEST(KitContrast, RatioEndsAndLuminanceThresholds) {
  EXPECT_DOUBLE_EQ(kit_contrast_ratio(Color32::black(), Color32::white()), 21.0);
  EXPECT_DOUBLE_EQ(kit_contrast_ratio(Color32::white(), Color32::black()), 21.0);
  for (Color32 c : {Color32::opaque(12, 130, 200), Color32::gray(10), Color32::white()}) {
    EXPECT_DOUBLE_EQ(kit_contrast_ratio(c, c), 1.0);
  }
  EXPECT_FLOAT_EQ(kit_relative_luminance(Color32::white()), 1.0f);
  EXPECT_FLOAT_EQ(kit_relative_luminance(Color32::black()), 0.0f);
  // Byte 10 (0.0392) is on the linear part of both curves, byte 11 on the
  // power part (no byte lies between the two thresholds).
  EXPECT_FLOAT_EQ(kit_relative_luminance(Color32::gray(10)), (10.0f / 255.0f) / 12.92f);
  EXPECT_NEAR(kit_contrast_ratio(Color32::gray(10), Color32::black()),
              (10.0 / 255.0 / 12.92 + 0.05) / 0.05, 1e-12);
  const double curved = std::pow((11.0 / 255.0 + 0.055) / 1.055, 2.4);
  EXPECT_NEAR(kit_contrast_ratio(Color32::gray(11), Color32::black()), (curved + 0.05) / 0.05,
              1e-12);
  EXPECT_NEAR(kit_relative_luminance(Color32::gray(11)), curved, 1e-6);
  // Alpha is ignored.
  EXPECT_EQ(kit_relative_luminance(Color32{200, 100, 50, 255}),
            kit_relative_luminance(Color32{200, 100, 50, 0}));
}

float ratio(Color32 a, Color32 b) {
  const float la = kit_relative_luminance(a);
  const float lb = kit_relative_luminance(b);
  return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

TEST(KitReadableOn, PulledTowardTheTargetInFifteenPercentSteps) {
  const Color32 white = Color32::white();
  const Color32 readable = kit_readable_on(white, white);
  EXPECT_GE(ratio(readable, white), 4.5f);
  // Exactly the first step that reaches 4.5.
  Color32 f = white;
  int steps = 0;
  while (ratio(f, white) < 4.5f) {
    f = kit_color_lerp(f, Color32::black(), 0.15f);
    ++steps;
  }
  EXPECT_EQ(readable, f);
  EXPECT_GT(steps, 1);
  EXPECT_LE(steps, 32);
  // Already readable: unchanged. On a dark background the pull is to white.
  EXPECT_EQ(kit_readable_on(Color32::black(), white), Color32::black());
  const Color32 on_dark = kit_readable_on(Color32::gray(40), Color32::gray(30));
  EXPECT_GT(on_dark.r, 40);
  EXPECT_GE(ratio(on_dark, Color32::gray(30)), 4.5f);
  // White on a mid grey darker than the 0.4 split is pulled to white, where
  // it already is: the first step changes nothing and the loop stops.
  ASSERT_LT(ratio(Color32::white(), Color32::gray(140)), 4.5f);
  const Color32 stuck = kit_readable_on(Color32::white(), Color32::gray(140));
  EXPECT_EQ(stuck, Color32::white());
}

TEST(KitPaletteRow, WidthLabelEllipsisAndIconColourPerMode) {
  for (bool dark : {true, false}) {
    ControlsHarness h(dark);
    h.area = {{100, 100}, {160, 400}};  // 60 wide: the row is still 120
    const Color32 white = Color32::white();
    ui::Response r;
    h.idle([&](ui::Ui& ui) {
      r = kit_palette_row_show(ui, KitIcon::Star, white,
                               "An oscillator with a very long descriptive name", true,
                               std::nullopt);
    });
    EXPECT_EQ(r.rect.width(), 120.0f);
    EXPECT_EQ(r.rect.height(), 26.0f);
    for (const ui::TextShape& t : h.shapes_of<ui::TextShape>()) {
      EXPECT_TRUE(t.galley->text.ends_with("\xe2\x80\xa6")) << t.galley->text;
      EXPECT_LE(t.galley->size.x, 120.0f - 8.0f - 28.0f + 0.5f);
      EXPECT_FLOAT_EQ(t.pos.x, 128.0f);
    }
    // The icon's colour: white lightened stays white in dark mode; pulled
    // to readable on the raised surface in light mode.
    const Color32 expected = dark ? white : kit_readable_on(white, h.theme.surface_raised);
    bool found = false;
    for (const ui::ClippedShape& s : h.shapes()) {
      if (const auto* mesh = std::get_if<ui::MeshShape>(&s.shape)) {
        for (const ui::Vertex& v : mesh->mesh->vertices) found = found || v.color == expected;
      }
      if (const auto* path = std::get_if<ui::PathShape>(&s.shape)) {
        found = found || path->stroke.color == expected || path->fill == expected;
      }
      if (const auto* c = std::get_if<ui::CircleShape>(&s.shape)) {
        found = found || c->stroke.color == expected || c->fill == expected;
      }
      if (const auto* seg = std::get_if<ui::SegmentShape>(&s.shape)) {
        found = found || seg->stroke.color == expected;
      }
    }
    EXPECT_TRUE(found) << "dark " << dark;
  }
}

TEST(KitPaletteRow, DisabledRowHasNoHoverFillNoHandButStillItsTooltip) {
  for (bool enabled : {true, false}) {
    ControlsHarness h;
    ui::Response r;
    int clicks = 0;
    const auto body = [&](ui::Ui& ui) {
      r = kit_palette_row_show(ui, KitIcon::Star, Color32::opaque(200, 80, 40), "Noise", enabled,
                               std::string_view("Adds a noise source"));
      if (r.clicked) ++clicks;
    };
    h.idle(body);
    h.frame({testing::move_to(r.rect.center())}, body);
    const ui::FrameOutput out = h.frame({testing::press_at(r.rect.center(), true)}, body);
    h.frame({testing::press_at(r.rect.center(), false)}, body);
    const ui::FrameOutput hovering = h.idle(body);
    bool hover_fill = false;
    for (const ui::RectShape& rect : h.shapes_of<ui::RectShape>()) {
      hover_fill = hover_fill || (rect.rect == r.rect && rect.fill == h.theme.surface_hover);
    }
    EXPECT_EQ(hover_fill, enabled);
    EXPECT_EQ(hovering.cursor, enabled ? ui::CursorIcon::Hand : ui::CursorIcon::Default);
    EXPECT_EQ(clicks, enabled ? 1 : 0);
    EXPECT_TRUE(h.has_tooltip()) << "enabled " << enabled;
    (void)out;
  }
}

}  // namespace
}  // namespace veltrane::kit
