// Settings row: the stacking limits, the description's measures and the
// separator.
#include "kit/ui/controls/settings_row.hpp"

#include <gtest/gtest.h>

#include "controls_fixture.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::kit {
namespace {

using testing::ControlsHarness;

// Where the control landed, after the frame settles.
ui::Rect control_rect(ControlsHarness& h, float width, std::string_view hint) {
  // The area is exactly `width` wide and starts at (100, 100), so expected positions are 100 plus
  // an offset: a width of 439 puts its right edge at x = 539.
  h.area = {{100, 100}, {100 + width, 700}};
  ui::Rect control;
  const auto body = [&](ui::Ui& ui) {
    // `control` is captured by reference and overwritten whenever the callback runs, so the
    // rectangle returned comes from the second frame.
    kit_settings_row_show(ui, KitIcon::None, "Buffer size", hint, [&](ui::Ui& inner) {
      control = inner.allocate({60, 20});
    });
  };
  h.idle(body);
  h.idle(body);
  return control;
}

TEST(KitSettingsRow, StacksBelowTheLimitWithAndWithoutAHint) {
  struct Case {
    float width;
    const char* hint;
    bool stacked;
  };
  // The limit depends on the hint: 440 with one, 300 without. Each pair sits one unit apart around
  // its limit, and the limit itself still counts as side by side.
  const Case cases[] = {{439, "Lower is faster", true},
                        {440, "Lower is faster", false},
                        {299, "", true},
                        {300, "", false}};
  for (const Case& c : cases) {
    // A new harness per case keeps layout state from one width out of the next.
    ControlsHarness h;
    const ui::Rect control = control_rect(h, c.width, c.hint);
    // Right-aligned either way.
    EXPECT_FLOAT_EQ(control.max.x, 100 + c.width) << c.width;
    // Side by side the control shares the first row; stacked it is below the text.
    EXPECT_EQ(control.min.y > 100.0f + 28.0f, c.stacked) << c.width << " " << c.hint;
  }
}

TEST(KitSettingsRow, LabelHeightColumnAndHintGap) {
  ControlsHarness h;
  h.idle([&](ui::Ui& ui) {
    const KitTheme& t = h.theme;
    const ui::Painter painter = ui.painter();
    // Returns the laid-out height using the painter's own fonts, so the expectations below follow
    // the font metrics instead of fixed numbers.
    const auto wrapped = [&](std::string_view text, float size, float width) {
      ui::TextLayout layout;
      layout.wrap_width = width;
      return ui::layout_text(*painter.fonts(), text, ui::FontId{size, "proportional"},
                             Color32::white(), layout)
          ->size.y;
    };
    // 1000 is wide enough to keep these short texts on one line, which gives the single-line
    // heights at the label size 13 and the hint size 11.
    const float label = wrapped("Sample rate", 13.0f, 1000.0f);
    const float hint = wrapped("Higher rates cost more", 11.0f, 1000.0f);
    EXPECT_FLOAT_EQ(settings_row_label_height(ui, t, KitIcon::None, "Sample rate", "", 400), label);
    EXPECT_FLOAT_EQ(settings_row_label_height(ui, t, KitIcon::None, "Sample rate",
                                              "Higher rates cost more", 400),
                    label + 2.0f + hint);
    // With an icon at width 50 the text column is still 40: the label wraps
    // as it does at 40 without one.
    const std::string_view long_label = "Use the audio device's own sample rate";
    // The icon sets a floor of 24, so the larger of that and the wrapped label is expected.
    EXPECT_FLOAT_EQ(settings_row_label_height(ui, t, KitIcon::Settings, long_label, "", 50),
                    std::max(wrapped(long_label, 13.0f, 40.0f), 24.0f));
    // The column has the same floor of 40 without an icon: a row width of 10 measures like 40.
    EXPECT_FLOAT_EQ(settings_row_label_height(ui, t, KitIcon::None, long_label, "", 10),
                    wrapped(long_label, 13.0f, 40.0f));
    // An icon alone keeps the block 24 high.
    EXPECT_FLOAT_EQ(settings_row_label_height(ui, t, KitIcon::Settings, "", "", 400),
                    std::max(wrapped("", 13.0f, 400.0f), 24.0f));
  });
}

TEST(KitSettingsRow, TallDescriptionGrowsTheRow) {
  ControlsHarness h;
  // 500 is above the 440 limit for a row with a hint, so the growth comes from the wrapped text
  // and not from stacking.
  h.area = {{100, 100}, {600, 700}};
  ui::Rect probe;
  const auto body = [&](ui::Ui& ui) {
    kit_settings_row_show(ui, KitIcon::None,
                          "A very long label that wraps over several rows of the description "
                          "column because it keeps going and going and going",
                          "And a hint that also wraps onto more than one row of text here",
                          [&](ui::Ui& inner) {
                            inner.allocate({40, 20});
                          });
    // Allocated straight after the row, so its top edge shows how far down the row reached.
    probe = ui.allocate({1, 1});
  };
  h.idle(body);
  h.idle(body);
  EXPECT_GT(probe.min.y - 100.0f, 40.0f);
}

TEST(KitSeparator, FullWidthHairlineInTheFadedBorder) {
  ControlsHarness h;
  h.idle([&](ui::Ui& ui) { kit_separator_show(ui); });
  const auto lines = h.shapes_of<ui::SegmentShape>();
  // An assertion that stops the test here, because `lines[0]` is read next.
  ASSERT_EQ(lines.size(), 1u);
  // The half unit centres the line within one pixel row; on a whole coordinate a one-pixel line
  // would straddle two.
  EXPECT_EQ(lines[0].a, (ui::Vec2{100.0f, 100.5f}));
  EXPECT_EQ(lines[0].b, (ui::Vec2{700.0f, 100.5f}));
  EXPECT_EQ(lines[0].stroke.color, h.theme.border.linear_multiply(0.55f));
}

}  // namespace
}  // namespace veltrane::kit
