/*
 * Checks the inset of the target picker, and that a press on a popup moves its layer to the front,
 * using a response filled in by hand instead of pointer input.
 */
#include "app/workbench/graph/popup_bodies.hpp"

#include <gtest/gtest.h>

#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::workbench {
namespace {

TEST(PopupBodiesTest, PickerLayoutInsetsItsPopup) {
  struct Case {
    Vec2 popup;
    TargetPickerLayout layout;
  };
  // The layout loses 18 on each axis, 300 - 18 = 282, and reaches 0 for a popup of 18.
  const Case cases[] = {{{300.0f, 400.0f}, {282.0f, 382.0f}},
                        {{320.0f, 320.0f}, {302.0f, 302.0f}},
                        {{18.0f, 18.0f}, {0.0f, 0.0f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.popup.x);
    EXPECT_EQ(parameter_target_picker_layout(c.popup), c.layout);
  }
}

TEST(PopupBodiesTest, APressedPopupComesToTheFront) {
  struct Case {
    const char* name;
    bool clicked;
    bool held;
    bool raised;
  };
  const Case cases[] = {{"clicked", true, false, true},
                        {"held", false, true, true},
                        {"untouched", false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::Context context;
    const ui::LayerId popup{ui::Order::Foreground, ui::Id::make("popup")};
    const ui::LayerId cover{ui::Order::Foreground, ui::Id::make("cover")};
    ui::LayerId top;
    context.run_frame(ui::FrameInput{}, [&](ui::Context& ctx) {
      // Both layers share the Foreground order. `popup` is listed first, so `cover` lies above it
      // until the raise.
      ctx.graphics().list(popup);
      ctx.graphics().list(cover);
      ui::Ui ui(ctx, popup, ui::Id::make("popup-body"), {{0.0f, 0.0f}, {100.0f, 100.0f}});
      ui::Response frame;
      frame.clicked = c.clicked;
      frame.is_pointer_button_down_on = c.held;
      raise_popup_when_pressed(ui, frame);
      // The last entry in drawing order is the topmost layer.
      top = ctx.graphics().in_order().back().first;
    });
    EXPECT_EQ(top == popup, c.raised);
  }
}

}  // namespace
}  // namespace veltrane::workbench
