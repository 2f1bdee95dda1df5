/*
 * Shows a stack of toasts frame by frame and checks its width, its place on the screen, the text
 * it paints and the events it reports for clicks. ToastWindow owns the context, the toasts and a
 * growing list of events; a test fills in the toasts, runs frames and then looks up painted texts
 * or named widgets. The first frame with a toast is spent on measuring, so tests that read
 * positions run two frames before they look.
 */
#include "kit/ui/chrome/toast_stack.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/text.hpp"
#include "kit/ui/toolkit/ui.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::kit {
namespace {

using ui::Vec2;

// A stack shown every frame on a test clock; the events of each frame.
struct ToastWindow {
  ui::Context context;
  double time = 1.0;
  Vec2 screen{1280.0f, 820.0f};
  // No offset is set, so the placement uses its own default distance from the edge. The area id
  // becomes part of the area's name, which area rebuilds.
  ToastStack stack{"Dismiss", std::nullopt, 0x7057, 360.0f, ToastPlacement::BottomRight};
  std::vector<Toast> toasts;
  std::vector<ToastEvent> events;

  // The fonts go in once, before any frame lays out text, whereas the theme is installed again in
  // each frame.
  ToastWindow() { install_kit_fonts(context); }

  ui::FrameOutput frame(std::vector<ui::InputEvent> input_events = {}) {
    time += 0.1;
    ui::FrameInput input;
    input.time = time;
    input.screen_rect = {{0.0f, 0.0f}, screen};
    input.events = std::move(input_events);
    return context.run_frame(std::move(input), [&](ui::Context& ctx) {
      install_kit_theme(ctx, kit_dark_theme());
      ui::central_panel(ctx, "workspace", [] {});
      const std::vector<ToastEvent> got = toast_stack_show(stack, ctx, toasts);
      // Appended and never cleared, so a test can tell a single event from a repeated one across
      // its frames.
      events.insert(events.end(), got.begin(), got.end());
    });
  }
  std::optional<ui::Rect> area() {
    // The id is written in decimal, so 0x7057 gives the suffix 28759.
    return ui::area_rect(context, "vevud-toast-stack-" + std::to_string(stack.area_id));
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    // Walks the layers in their painting order, so the texts come out as they were painted, title
    // before message lines.
    for (const auto& [layer, list] : context.graphics().in_order()) {
      for (const ui::ClippedShape& s : *list) {
        if (auto* t = std::get_if<ui::TextShape>(&s.shape)) out.push_back(t->galley->text);
      }
    }
    return out;
  }
  std::optional<ui::Rect> named(const std::string& name) const {
    // Returns the first record of that name. The names used below end in the toast's index in the
    // list, not its id.
    for (const ui::NamedWidgetRecord& r : context.named_widgets()) {
      if (r.name == name) return r.rect;
    }
    return std::nullopt;
  }
};

Toast toast(std::uint64_t id, std::string title) {
  Toast t;
  t.id = id;
  t.title = std::move(title);
  return t;
}

TEST(ToastStackTest, AnEmptyListOpensNothingEvenInTheFirstFrame) {
  ToastWindow window;
  const ui::FrameOutput out = window.frame();
  // A single pass: with no toasts there is nothing to measure, so nothing is discarded.
  EXPECT_EQ(out.passes, 1);
  EXPECT_TRUE(out.discard_reasons.empty());
  EXPECT_FALSE(window.area().has_value());
  EXPECT_TRUE(window.events.empty());
}

TEST(ToastStackTest, WidthFollowsTheScreen) {
  // The screen width less 32, but at least 160, caps the requested width: 180 - 32 = 148 is raised
  // to 160, and 300 - 32 = 268 stands. A request of 120 is below the cap and is kept.
  EXPECT_EQ(toast_stack_width(360.0f, 180.0f), 160.0f);
  EXPECT_EQ(toast_stack_width(360.0f, 300.0f), 268.0f);
  EXPECT_EQ(toast_stack_width(120.0f, 180.0f), 120.0f);
  EXPECT_EQ(toast_stack_width(360.0f, 1280.0f), 360.0f);
}

TEST(ToastStackTest, TheFirstFrameIsMeasuredAndDiscarded) {
  ToastWindow window;
  window.toasts = {toast(1, "Saved")};
  const ui::FrameOutput out = window.frame();
  // The first pass measures and is thrown away; the second is the one presented.
  EXPECT_EQ(out.passes, 2);
  EXPECT_NE(std::find(out.discard_reasons.begin(), out.discard_reasons.end(),
                      "measure vevud_kit::ToastStack before presenting"),
            out.discard_reasons.end());
}

TEST(ToastStackTest, MessageLinesButtonsAndPlacement) {
  struct Case {
    const char* name;
    std::optional<std::string> message;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"title only", std::nullopt, {}},
      {"CR LF", "First line\r\nSecond line", {"First line", "Second line"}},
      {"blank line", "One\n\nTwo", {"One", "Two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToastWindow window;
    Toast t = toast(1, "Sound saved");
    t.message = c.message;
    window.toasts = {t};
    window.frame();
    window.frame();
    std::vector<std::string> expected{"Sound saved"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    // The whole list is compared, so any further text on the screen, such as a button caption,
    // would fail the test.
    EXPECT_EQ(window.texts(), expected);
    EXPECT_FALSE(window.named("toast-dismiss:0").has_value());
    EXPECT_FALSE(window.named("toast-action:0").has_value());
  }
}

TEST(ToastStackTest, DismissingTheSecondOfThreeReportsIndexOne) {
  ToastWindow window;
  for (std::uint64_t id : {11u, 12u, 13u}) {
    Toast t = toast(id, "Toast " + std::to_string(id));
    t.dismissible = true;
    t.action = "Undo";
    window.toasts.push_back(t);
  }
  window.frame();
  window.frame();
  // Looked up after the second frame, once the toasts are in their final places. Without a match
  // the dereference would be undefined.
  const ui::Rect dismiss = *window.named("toast-dismiss:1");
  window.frame(
      {input::PointerMoved{dismiss.center()},
       input::PointerButtonEvent{dismiss.center(), input::PointerButton::Primary, true, {}}});
  window.frame(
      {input::PointerButtonEvent{dismiss.center(), input::PointerButton::Primary, false, {}}});
  // The event carries the position 1, not the id 12, and must appear once even though several
  // frames ran.
  EXPECT_EQ(window.events, (std::vector<ToastEvent>{{ToastEventKind::Dismissed, 1}}));
  // Toasts are not removed by the stack itself: the test leaves its list alone, so the third toast
  // is still at index 2.
  const ui::Rect action = *window.named("toast-action:2");
  window.frame(
      {input::PointerMoved{action.center()},
       input::PointerButtonEvent{action.center(), input::PointerButton::Primary, true, {}}});
  window.frame(
      {input::PointerButtonEvent{action.center(), input::PointerButton::Primary, false, {}}});
  EXPECT_EQ(window.events.back(), (ToastEvent{ToastEventKind::ActionPressed, 2}));
}

TEST(ToastStackTest, PlacementsOnTheScreen) {
  struct Case {
    ToastPlacement placement;
    std::optional<float> offset;
    float screen_width;
  };
  // The value 9 names no placement and must fall back to the bottom centre. With an offset of 100
  // the bottom edge is 820 - 100 = 720 instead of 780, and on a screen 300 wide the right edge is
  // 284.
  const Case cases[] = {{ToastPlacement::TopRight, std::nullopt, 1280.0f},
                        {ToastPlacement::BottomRight, std::nullopt, 1280.0f},
                        {ToastPlacement::BottomRight, 100.0f, 300.0f},
                        {static_cast<ToastPlacement>(9), std::nullopt, 1280.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.placement));
    ToastWindow window;
    // Screen, placement and offset are set before the first frame, so the measuring pass already
    // uses them.
    window.screen.x = c.screen_width;
    window.stack.placement = c.placement;
    window.stack.offset = c.offset;
    window.toasts = {toast(1, "Saved")};
    window.frame();
    window.frame();
    const ui::Rect area = *window.area();
    // An upper limit with half a point of tolerance, because the area may be narrower than the
    // allowed width.
    EXPECT_LE(area.width(), toast_stack_width(360.0f, c.screen_width) + 0.5f);
    switch (c.placement) {
      case ToastPlacement::TopRight:
        EXPECT_EQ(area.min.y, 54.0f);
        EXPECT_EQ(area.max.x, c.screen_width - 16.0f);
        break;
      case ToastPlacement::BottomRight:
        EXPECT_EQ(area.max.x, c.screen_width - 16.0f);
        EXPECT_EQ(area.max.y, 820.0f - c.offset.value_or(40.0f));
        break;
      default:
        EXPECT_NEAR(area.center().x, c.screen_width / 2.0f, 0.5f);
        EXPECT_EQ(area.max.y, 780.0f);
        break;
    }
  }
}

}  // namespace
}  // namespace veltrane::kit
