// Pointer behaviour of the kit's menu bar: hover switching between headings,
// undoing a switch onto a heading that turns disabled, clicks.
#include <gtest/gtest.h>

#include <algorithm>

#include "menu_fixture.hpp"

namespace veltrane::kit {
namespace {

namespace keys = input::keys;
using testing::MenuBarFixture;

// Looks for an exact match among the reasons for which passes of this frame were discarded.
bool has_reason(const ui::FrameOutput& out, const std::string& reason) {
  return std::find(out.discard_reasons.begin(), out.discard_reasons.end(), reason) !=
         out.discard_reasons.end();
}

// Checks the state and the drawing separately: the popup's open flag and the presence of a row.
TEST(MenuPointerTest, AClickOpensAMenuThatStaysOpenAndASecondClickClosesIt) {
  MenuBarFixture bar;
  bar.frame();
  bar.click("menu-heading:File");
  EXPECT_TRUE(bar.menu_open("File"));
  EXPECT_TRUE(bar.shown("menu-row:file/save"));
  bar.click("menu-heading:File");
  EXPECT_FALSE(bar.menu_open("File"));
  EXPECT_FALSE(bar.shown("menu-row:file/save"));
}

TEST(MenuPointerTest, ClickingARowReportsItAndClosesTheMenu) {
  MenuBarFixture bar;
  bar.frame();
  bar.click("menu-heading:File");
  bar.click("menu-row:file/open");  // disabled: no click reported
  EXPECT_TRUE(bar.clicked.empty());
  // A heading click toggles its menu, so this one can only reopen it if the click on the disabled
  // row had closed it. The Save click below needs the open menu.
  bar.click("menu-heading:File");
  bar.click("menu-row:file/save");
  // One entry exactly, so the click is reported once even if a frame runs more than one pass.
  EXPECT_EQ(bar.clicked, std::vector<std::string>{"file/save"});
  EXPECT_FALSE(bar.menu_open("File"));
}

// Hover switching works once a menu is already open, hence the click on File first.
TEST(MenuPointerTest, HoveringAnotherHeadingSwitchesInTheSameFrameAtTheFinalWidth) {
  MenuBarFixture bar;
  bar.frame();
  bar.click("menu-heading:File");
  ASSERT_TRUE(bar.menu_open("File"));
  // One move onto the heading is enough.
  const ui::FrameOutput out = [&] {
    // The two units beside the centre stay well inside the heading. The lambda keeps these helper
    // values out of the test's scope.
    const auto edit = bar.find("menu-heading:Edit");
    const ui::Vec2 c = edit->rect.center();
    return bar.frame({input::PointerMoved{{c.x + 2.0f, c.y}}});
  }();
  EXPECT_TRUE(has_reason(out, "measure the newly hovered menu"));
  // One pass measures the Edit menu and is thrown away, and the second shows it, all within the
  // frame of the move.
  EXPECT_EQ(out.passes, 2);
  EXPECT_TRUE(bar.menu_open("Edit"));
  EXPECT_FALSE(bar.menu_open("File"));
  // A switch by pointer focuses the heading itself, while a switch by arrow key focuses a row of
  // the new menu.
  EXPECT_EQ(bar.focused_name(), "menu-heading:Edit");
  // Shown, and already at the width it keeps.
  const auto undo = bar.find("menu-row:edit/undo");
  ASSERT_TRUE(undo.has_value());
  const float width = undo->rect.width();
  bar.settle();
  // Compared exactly: a width that still changed after the first shown frame would be seen as a
  // jump.
  EXPECT_EQ(bar.find("menu-row:edit/undo")->rect.width(), width);
}

TEST(MenuPointerTest, AMoveTogetherWithAClickSwitchesNothing) {
  MenuBarFixture bar;
  bar.frame();
  bar.click("menu-heading:File");
  const ui::Vec2 c = bar.find("menu-heading:Edit")->rect.center();
  // The move and the press arrive in one frame: only the click acts (a
  // click on another heading opens that one when released).
  bar.frame({input::PointerMoved{{c.x + 2.0f, c.y}},
             input::PointerButtonEvent{{c.x + 2.0f, c.y}, ui::PointerButton::Primary, true, {}}});
  EXPECT_TRUE(bar.menu_open("File"));
  EXPECT_FALSE(bar.menu_open("Edit"));
}

// Opens a submenu by keyboard, then hovers a heading whose enabled state changes between two
// frames. The switch has to be undone completely, including the submenu and the focus inside it.
TEST(MenuPointerTest, AHeadingThatTurnsDisabledGivesBackTheOldMenuSubmenuAndFocus) {
  MenuBarFixture bar;
  bar.view_enabled = true;
  bar.frame();
  bar.context().request_focus(bar.id_of("menu-heading:File"));
  bar.frame();
  // The first Down opens File on Save, the second moves to Export, and Right enters the submenu on
  // WAV.
  bar.tap(keys::kDown);
  bar.tap(keys::kDown);
  bar.tap(keys::kRight);
  ASSERT_EQ(bar.focused_name(), "menu-row:export/wav");
  ASSERT_TRUE(bar.menu_open("File"));
  // "View" is hovered as a heading that was enabled, then drawn disabled.
  bar.view_enabled = false;
  // Taken from the last frame drawn, in which View was still enabled. The new setting takes effect
  // in the next frame.
  const ui::Vec2 c = bar.find("menu-heading:View")->rect.center();
  const ui::FrameOutput out = bar.frame({input::PointerMoved{{c.x + 2.0f, c.y}}});
  EXPECT_TRUE(has_reason(out, "menu hover target became disabled this pass"));
  EXPECT_TRUE(bar.menu_open("File"));
  EXPECT_FALSE(bar.menu_open("View"));
  EXPECT_TRUE(bar.shown("menu-row:export/wav"));
  EXPECT_EQ(bar.focused_name(), "menu-row:export/wav");
  // The pointer now rests on the disabled heading, and further frames must not disturb the
  // restored submenu.
  bar.settle();
  EXPECT_TRUE(bar.shown("menu-row:export/wav"));
}

TEST(MenuPointerTest, APointerMoveEndsTheKeyboardState) {
  MenuBarFixture bar;
  // Parks the pointer far below the bar, which is 34 units high, so it is not over a menu while
  // the keyboard opens one.
  bar.frame({input::PointerMoved{{600.0f, 600.0f}}});
  bar.focus("menu-heading:File");
  bar.tap(keys::kDown);
  const ui::Id popup = kit_menu_heading_popup_id(bar.id_of("menu-heading:File"));
  ASSERT_TRUE(kit_menu_navigation_state(bar.context(), popup).keyboard_active);
  // A single move is enough to end the keyboard state, with no click needed.
  bar.move_to("menu-row:file/close");
  EXPECT_FALSE(kit_menu_navigation_state(bar.context(), popup).keyboard_active);
}

TEST(MenuPointerTest, HoveringASubmenuRowOpensItAndRestingElsewhereClosesIt) {
  MenuBarFixture bar;
  bar.frame();
  bar.click("menu-heading:File");
  bar.move_to("menu-row:file/export");
  // Opening and closing by hover take some frames, so the test settles after each move before it
  // looks.
  bar.settle();
  EXPECT_TRUE(bar.shown("menu-row:export/wav"));
  bar.move_to("menu-row:file/close");
  bar.settle();
  EXPECT_FALSE(bar.shown("menu-row:export/wav"));
  EXPECT_TRUE(bar.menu_open("File"));
}

}  // namespace
}  // namespace veltrane::kit
