/*
 * Drives the title bar, its window controls and the status bar through a headless context and
 * checks their sizes, the commands they emit and their captions. ChromeWindow draws the whole
 * window in one frame callback, which also stores what the bars reported; the tests send pointer
 * events through click and then read those fields. Frames have to be settled before a test asks
 * for a rectangle, because positions come from what was last drawn.
 */
#include "kit/ui/chrome/chrome.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::kit {
namespace {

// A window of the title bar with a brand and the controls, an empty
// workspace and the status bar; what the last frame reported.
struct ChromeWindow {
  // Overwritten by each run of the frame callback, while close_frames keeps a running count, so a
  // report in the middle of a click can still be seen afterwards.
  bool close_clicked = false;
  int close_frames = 0;
  ui::Response status;
  ui::HeadlessUi headless;

  ChromeWindow() {
    // The callback captures this and is kept in headless, so a ChromeWindow must stay at the
    // address where it was built.
    headless = ui::acceptance_headless_context_new([this](ui::Context& context) {
      const KitPalette palette = kit_palette_from_ctx(context);
      close_clicked = app_title_bar_show(
          context, palette, true, window_control_labels(Language::English), {},
          [&](ui::Ui& row, TitleContentArgs& args) {
            const ui::Response brand = context.interact(
                {row.max_rect().min, {row.max_rect().min.x + 60.0f, row.max_rect().max.y}},
                row.id().with("brand"), ui::Sense::hover());
            context.record_named_widget("titlebar-brand", brand);
            if (kit_window_controls_show(row, args.palette, args.maximized, args.focused,
                                         args.labels)) {
              args.close_clicked = true;
            }
          });
      status = kit_status_bar_show(context, ui::Id::make("veltrane-statusbar"), "Ready",
                                   "3 voices · 48000 Hz");
      ui::central_panel(context, "workspace", [] {});
      if (close_clicked) ++close_frames;
    });
  }

  // Commands of the press frame and the release frame.
  std::vector<ui::ViewportCommand> click(ui::Vec2 at) {
    std::vector<ui::ViewportCommand> commands;
    const input::PointerButtonEvent press{at, input::PointerButton::Primary, true, {}};
    input::PointerButtonEvent release = press;
    release.pressed = false;
    // Press and release go into separate frames, each with the pointer moved to the spot first,
    // and the commands of both are joined in order.
    for (const input::PointerButtonEvent& event : {press, release}) {
      ui::FrameOutput output =
          ui::acceptance_run_frame(headless, {input::PointerMoved{at}, event}, {});
      commands.insert(commands.end(), output.commands.begin(), output.commands.end());
    }
    return commands;
  }

  // Centre of control i (0 minimize, 1 maximize, 2 close).
  ui::Vec2 control(int i) const {
    // Dereferences an optional, so the controls must have been drawn before. The centres lie at
    // 10, 31 and 52 of the 62 wide group.
    const ui::Rect rect = *window_controls_rect(*headless.context);
    return {rect.min.x + 10.0f + 21.0f * static_cast<float>(i), rect.center().y};
  }
};

TEST(ChromeTest, BarsHaveTheirFixedHeights) {
  ChromeWindow window;
  ui::acceptance_settle_frames(window.headless);
  const ui::Rect bar = *title_bar_rect(*window.headless.context);
  EXPECT_EQ(bar.min.y, 0.0f);
  EXPECT_EQ(bar.height(), 44.0f);
  EXPECT_EQ(bar.width(), 1280.0f);
  EXPECT_EQ(window.status.rect.height(), 29.0f);
  EXPECT_EQ(window.status.rect.max.y, 820.0f);
  const ui::Rect controls = *window_controls_rect(*window.headless.context);
  // The right edge is 1271.5, so the group starts at 1209.5.
  EXPECT_EQ(controls.max.x, 1280.0f - 12.0f + 3.5f);
  EXPECT_EQ(controls.width(), 62.0f);
  EXPECT_TRUE(ui::acceptance_find_named_entry(window.headless, "titlebar-brand"));
}

TEST(ChromeTest, ControlsMinimizeAndMaximizeTheWindowButCloseOnlyReports) {
  struct Case {
    int control;
    std::vector<ui::ViewportCommand> commands;
    int close_frames;
  };
  const Case cases[] = {
      {0, {ui::ViewportCommand::Minimize}, 0},
      {1, {ui::ViewportCommand::Maximize}, 0},
      {2, {}, 1},
  };
  for (const Case& c : cases) {
    // A new window per case keeps close_frames from carrying over.
    ChromeWindow window;
    ui::acceptance_settle_frames(window.headless);
    EXPECT_EQ(window.click(window.control(c.control)), c.commands) << c.control;
    EXPECT_EQ(window.close_frames, c.close_frames) << c.control;
  }
}

TEST(ChromeTest, EmptyBarClosesNothingAndMaximizesOnADoubleClick) {
  ChromeWindow window;
  ui::acceptance_settle_frames(window.headless);
  // The middle of the 1280 by 44 bar. The first click yields nothing by itself; the second
  // completes the double click.
  EXPECT_TRUE(window.click({640.0f, 22.0f}).empty());
  EXPECT_EQ(window.click({640.0f, 22.0f}),
            std::vector<ui::ViewportCommand>{ui::ViewportCommand::Maximize});
  EXPECT_EQ(window.close_frames, 0);
}

TEST(ChromeTest, ControlCaptionsFollowTheLanguage) {
  EXPECT_EQ(window_control_labels(Language::English).close, "Close");
  EXPECT_EQ(window_control_labels(Language::English).restore, "Restore");
  EXPECT_EQ(window_control_labels(Language::SimplifiedChinese).close, "关闭");
}

}  // namespace
}  // namespace veltrane::kit
