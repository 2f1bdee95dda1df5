/*
 * Checks how the status strip shares its width between the message and the text on the right, and
 * when it shows a badge or offers a hover text. The split is tested as a pure function; the rest
 * goes through show_strip, which draws one strip in a new context and returns the layout it
 * reports. Positions in that layout count from the strip's own left edge, not from the screen.
 */
#include "kit/ui/chrome/status_strip.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::kit {
namespace {

TEST(StatusStripTest, TheRightTextTakesAtMostHalfAndAGap) {
  struct Case {
    float width;
    float side;
    float share;
    float gap;
  };
  // The share is the smaller of the side text and half the width: min(200, 150) = 150. The gap is
  // 8 when there is side text, but no more than what is left: of 10, the share takes 5 and the gap
  // the other 5.
  const Case cases[] = {{300.0f, 200.0f, 150.0f, 8.0f},
                        {300.0f, 0.0f, 0.0f, 0.0f},
                        {300.0f, 60.0f, 60.0f, 8.0f},
                        {10.0f, 60.0f, 5.0f, 5.0f}};
  for (const Case& c : cases) {
    const StatusStripSplit split = status_strip_split(c.width, c.side);
    EXPECT_EQ(split.side_share, c.share) << c.width << " " << c.side;
    EXPECT_EQ(split.gap, c.gap) << c.width << " " << c.side;
  }
  EXPECT_EQ(300.0f - 150.0f - 8.0f, 142.0f);
}

StatusStripLayout show_strip(const StatusStrip& strip, float width) {
  ui::Context context;
  install_kit_fonts(context);
  StatusStripLayout layout;
  context.run_frame({}, [&](ui::Context& ctx) {
    // The theme is installed inside the frame, before kit_theme_for_ui reads it below.
    install_kit_theme(ctx, kit_light_theme());
    ui::central_panel(ctx, "workspace", [&] {
      ui::Ui ui(ctx, ui::LayerId::background(), ui::Id::make("strip-root"),
                {{20.0f, 100.0f}, {20.0f + width, 129.0f}});
      layout = kit_status_strip_content(ui, strip, kit_theme_for_ui(ui));
    });
  });
  return layout;
}

TEST(StatusStripTest, BadgesAndHoverTexts) {
  const std::string long_message(200, 'x');
  struct Case {
    const char* name;
    StatusKind kind;
    std::string message;
    std::optional<std::string> detail;
    float width;
    float message_start;
    bool badge;
    std::optional<std::string> hover;
  };
  // A badge moves the message from 14 to 26. At a width of 26 nothing remains for it, so the badge
  // goes too. A detail always joins the hover text, even where the message fits.
  const Case cases[] = {
      {"plain", StatusKind::Plain, "Ready", std::nullopt, 400.0f, 14.0f, false, std::nullopt},
      {"warning", StatusKind::Warning, "Late", std::nullopt, 400.0f, 26.0f, true, std::nullopt},
      // No room for the message at all: the hover text shows it.
      {"narrow warning", StatusKind::Warning, "Late", std::nullopt, 26.0f, 26.0f, false, "Late"},
      {"detail", StatusKind::Info, "Saved", "to /tmp/a.kzpatch", 400.0f, 26.0f, true,
       "Saved\nto /tmp/a.kzpatch"},
      {"elided", StatusKind::Plain, long_message, std::nullopt, 300.0f, 14.0f, false, long_message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusStrip strip;
    strip.id = ui::Id::make("status");
    strip.kind = c.kind;
    strip.message = c.message;
    strip.detail = c.detail;
    const StatusStripLayout layout = show_strip(strip, c.width);
    EXPECT_EQ(layout.message_start, c.message_start);
    EXPECT_EQ(layout.badge.has_value(), c.badge);
    EXPECT_EQ(layout.hover_text, c.hover);
    EXPECT_EQ(layout.rect.height(), 29.0f);
  }
}

TEST(StatusStripTest, SidePartsAreJoined) {
  StatusStrip strip;
  strip.id = ui::Id::make("status");
  strip.message = "Ready";
  strip.side_parts = {"3 voices", "48000 Hz"};
  const StatusStripLayout with_parts = show_strip(strip, 600.0f);
  // Room for both parts; an empty side text would give 0.
  EXPECT_GT(with_parts.side_share, 40.0f);
  EXPECT_EQ(with_parts.gap, 8.0f);
  // A share of 100, for example, would end the message at 600 - 100 - 8 = 492.
  EXPECT_EQ(with_parts.message_area_end, 600.0f - with_parts.side_share - 8.0f);
  strip.side_parts.clear();
  EXPECT_EQ(show_strip(strip, 600.0f).message_area_end, 600.0f);
}

}  // namespace
}  // namespace veltrane::kit
