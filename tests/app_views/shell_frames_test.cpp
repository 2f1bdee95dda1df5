// The frame presets and the settings row's layout rules, and the program
// palette installed for each mode.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/views/common/view_frames.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::app {
namespace {

// Pins down the numbers behind the settings views: when a row stacks, how high it is, which
// margins and colours the card presets carry, and where a padded section puts its content. The
// first two tests call the layout and preset functions directly, with fixed sizes or with the
// light and dark themes. The last one runs a whole frame in a UI context, because it needs the
// rectangles that come out of real allocation. Fonts are installed in that context before its
// first frame.
TEST(ShellFrames, SettingsRowStacksBelowItsThreshold) {
  const struct {
    float available;
    bool hint;
    bool stacked;
    float label_column;
  } cases[] = {
      {439.0f, true, true, 0.0f},     {440.0f, true, false, 211.2f},
      {299.0f, false, true, 0.0f},    {300.0f, false, false, 144.0f},
      {1000.0f, true, false, 480.0f}, {1000.0f, false, false, 480.0f},
      {200.0f, false, true, 0.0f},    {std::numeric_limits<float>::quiet_NaN(), false, true, 0.0f},
  };
  for (const auto& c : cases) {
    // An unstacked row gives 48% of its width to the label: 440 * 0.48 = 211.2 and 300 * 0.48 =
    // 144. A hint raises the stacking limit from 300 to 440; a width equal to the limit stays
    // unstacked, and a NaN width stacks.
    const SettingsRowLayout layout = settings_row_layout(c.available, c.hint);
    EXPECT_EQ(layout.stacked, c.stacked) << c.available << " hint " << c.hint;
    EXPECT_FLOAT_EQ(layout.label_column, c.label_column) << c.available << " hint " << c.hint;
  }
  // The larger height wins, with a floor of 28, so 20 and 22 give 28. A NaN height is passed over
  // in favour of the other one.
  EXPECT_FLOAT_EQ(settings_row_height(20.0f, 28.0f), 28.0f);
  EXPECT_FLOAT_EQ(settings_row_height(40.0f, 28.0f), 40.0f);
  EXPECT_FLOAT_EQ(settings_row_height(20.0f, 22.0f), 28.0f);
  EXPECT_FLOAT_EQ(settings_row_height(std::numeric_limits<float>::quiet_NaN(), 30.0f), 30.0f);
}

TEST(ShellFrames, PresetsFollowTheTheme) {
  const kit::KitTheme light = kit::kit_light_theme();
  const kit::KitTheme dark = kit::kit_dark_theme();
  const ViewFrame light_card = settings_card_frame(light);
  // The fill is optional and is dereferenced next, so the test has to stop here when it is empty.
  ASSERT_TRUE(light_card.fill.has_value());
  EXPECT_EQ(*light_card.fill, light.surface);
  EXPECT_EQ(light_card.inner, (FrameMargin{14.0f, 14.0f, 11.0f, 11.0f}));
  EXPECT_FLOAT_EQ(light_card.corner_radius, 10.0f);
  EXPECT_FLOAT_EQ(light_card.stroke_width, 1.0f);
  EXPECT_EQ(light_card.stroke_color, kit::kit_color_faded(light.border, 0.92f));
  const ViewFrame dark_card = settings_card_frame(dark);
  EXPECT_NE(*dark_card.fill, dark.surface);
  EXPECT_EQ(*dark_card.fill, kit::kit_color_lerp(dark.surface, dark.background, 0.28f));
  EXPECT_EQ(dark_card.stroke_color, kit::kit_color_faded(dark.border, 0.8f));
  // Scaling is in linear premultiplied form: the alpha fades too.
  EXPECT_LT(dark_card.stroke_color.a, 255);

  EXPECT_EQ(padded_section_frame(true).inner, (FrameMargin{20.0f, 20.0f, 16.0f, 14.0f}));
  // The margins run left, right, top, bottom; compact shortens only the bottom one, from 20 to 14.
  EXPECT_EQ(padded_section_frame(false).inner, (FrameMargin{20.0f, 20.0f, 16.0f, 20.0f}));
  EXPECT_FALSE(padded_section_frame(false).fill.has_value());

  EXPECT_EQ(*raised_card_frame(dark).fill, dark.surface_raised);
  EXPECT_FLOAT_EQ(raised_card_frame(dark).corner_radius, 12.0f);
  const RaisedCardColors light_colors = raised_card_colors(light);
  EXPECT_EQ(light_colors.inner_fill, light.surface);
  EXPECT_EQ(light_colors.inner_border, light.border);
  const RaisedCardColors dark_colors = raised_card_colors(dark);
  EXPECT_EQ(dark_colors.inner_fill, kit::kit_color_lerp(dark.background, dark.surface, 0.48f));
  EXPECT_EQ(dark_colors.inner_border, kit::kit_color_lerp(dark.border, dark.surface_raised, 0.3f));
}

TEST(ShellFrames, PaddedSectionWrapsItsContentWithItsMargins) {
  ui::Context context;
  kit::install_kit_fonts(context);
  const struct {
    bool compact;
    float height;
  } cases[] = {{true, 16.0f + 50.0f + 14.0f}, {false, 16.0f + 50.0f + 20.0f}};
  for (const auto& c : cases) {
    // Both are declared outside the frame callback, which fills them by reference, so they can be
    // checked once run_frame has returned.
    ui::Response frame;
    ui::Rect content;
    ui::FrameInput input;
    input.time = 1.0;
    context.run_frame(std::move(input), [&](ui::Context& ctx) {
      ui::central_panel(ctx, "frames", [&] {
        ui::Ui ui(ctx, ui::LayerId::background(), ui::Id::make("frames-root"),
                  {{100.0f, 100.0f}, {500.0f, 700.0f}});
        frame = padded_section_show(ui, c.compact, [&](ui::Ui& body) {
          content = body.allocate({100.0f, 50.0f});
        });
      });
    });
    EXPECT_FLOAT_EQ(frame.rect.height(), c.height) << c.compact;
    // The section takes the full 400 between x = 100 and 500, not the 140 that its content and
    // side margins add up to. The content starts at 100 + 20 across and 100 + 16 down.
    EXPECT_FLOAT_EQ(frame.rect.width(), 400.0f) << c.compact;
    EXPECT_FLOAT_EQ(content.min.x, 120.0f) << c.compact;
    EXPECT_FLOAT_EQ(content.min.y, 116.0f) << c.compact;
  }
}

}  // namespace
}  // namespace veltrane::app
