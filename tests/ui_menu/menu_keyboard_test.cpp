// The keyboard rules of the kit's menus, as scripted key sequences on the
// fixture bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "menu_fixture.hpp"

namespace veltrane::kit {
namespace {

namespace keys = input::keys;
using testing::MenuBarFixture;

// Focuses the heading, then opens its menu with `key`.
void open_by_key(MenuBarFixture& bar, const std::string& heading, ui::Key key) {
  // The heading's name is recorded while the bar is drawn, so one frame must run before focus()
  // can look it up.
  bar.frame();
  bar.focus("menu-heading:" + heading);
  bar.tap(key);
}

// Checks where the focus lands after an opening key and a few further keys. The navigation state
// must still count as keyboard driven at the end.
TEST(MenuKeyboardTest, OpeningKeysFocusTheFirstOrLastEnabledRow) {
  struct Case {
    const char* name;
    ui::Key open;
    std::vector<ui::Key> then;
    const char* focused;
  };
  // The File rows are New and Open (both disabled), Save, Export and Close. In the last case Down
  // opens on Save, the next Down goes to Export and the one after it to Close, so a submenu row is
  // an ordinary stop.
  const std::vector<Case> cases = {
      {"ArrowDown skips the two disabled rows", keys::kDown, {}, "menu-row:file/save"},
      {"Enter opens with the first row", keys::kEnter, {}, "menu-row:file/save"},
      {"ArrowUp opens with the last row", keys::kUp, {}, "menu-row:file/close"},
      {"Home focuses the first enabled row", keys::kUp, {keys::kHome}, "menu-row:file/save"},
      {"End focuses the last enabled row", keys::kDown, {keys::kEnd}, "menu-row:file/close"},
      {"ArrowDown on the last row wraps to the first",
       keys::kUp,
       {keys::kDown},
       "menu-row:file/save"},
      {"ArrowUp on the first row wraps to the last",
       keys::kDown,
       {keys::kUp},
       "menu-row:file/close"},
      {"ArrowDown steps over the submenu row too",
       keys::kDown,
       {keys::kDown, keys::kDown},
       "menu-row:file/close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture per case, so no open menu or focus carries over from the case before.
    MenuBarFixture bar;
    open_by_key(bar, "File", c.open);
    ASSERT_TRUE(bar.menu_open("File"));
    for (ui::Key key : c.then) bar.tap(key);
    EXPECT_EQ(bar.focused_name(), c.focused);
    EXPECT_TRUE(kit_menu_navigation_state(bar.context(),
                                          kit_menu_heading_popup_id(bar.id_of("menu-heading:File")))
                    .keyboard_active);
  }
}

// The field in the Edit menu registers no row. While it has the focus the arrows, Home and End
// must pass through the menu unconsumed, but Escape still belongs to the menu.
TEST(MenuKeyboardTest, KeysReachAFocusedTextFieldButEscapeStillCloses) {
  MenuBarFixture bar;
  open_by_key(bar, "Edit", keys::kDown);
  ASSERT_EQ(bar.focused_name(), "menu-row:edit/undo");
  bar.focus("menu-field:edit/find");
  for (ui::Key key : {keys::kDown, keys::kUp, keys::kHome, keys::kEnd}) {
    // Press and release go in separate frames because the fixture rebuilds keys_left each time it
    // draws. tap() would run two further frames and empty the list before it could be checked.
    bar.frame({testing::menu_key(key, true)});
    // The list holds exactly the pressed key: the menu did not consume it, and the other three
    // were not pressed.
    EXPECT_EQ(bar.keys_left, std::vector<ui::Key>{key});
    bar.frame({testing::menu_key(key, false)});
    EXPECT_EQ(bar.focused_name(), "menu-field:edit/find");
  }
  bar.tap(keys::kEscape);
  EXPECT_FALSE(bar.menu_open("Edit"));
  // Closing hands the focus back to the heading, so the keyboard user keeps a place on the bar.
  EXPECT_EQ(bar.focused_name(), "menu-heading:Edit");
}

TEST(MenuKeyboardTest, EscapeInASubmenuClosesOnlyItAndARestingPointerDoesNotReopenIt) {
  MenuBarFixture bar;
  open_by_key(bar, "File", keys::kDown);
  bar.tap(keys::kDown);
  ASSERT_EQ(bar.focused_name(), "menu-row:file/export");
  bar.tap(keys::kRight);
  ASSERT_TRUE(bar.shown("menu-row:export/wav"));
  EXPECT_EQ(bar.focused_name(), "menu-row:export/wav");

  // The pointer comes to rest on the submenu's own row.
  bar.move_to("menu-row:file/export");
  // Lets the hover run its course, so the pointer is truly at rest when Escape arrives.
  bar.settle();
  bar.tap(keys::kEscape);
  EXPECT_FALSE(bar.shown("menu-row:export/wav"));
  EXPECT_TRUE(bar.menu_open("File"));
  EXPECT_EQ(bar.focused_name(), "menu-row:file/export");
  // Gives the resting pointer several frames in which it could open the submenu again. It must
  // not, since it has not moved since Escape.
  bar.settle();
  EXPECT_FALSE(bar.shown("menu-row:export/wav"));

  // Three units to the right is still the same row, but it is a real movement, and that is enough
  // to bring hover opening back.
  bar.move_to("menu-row:file/export", 3.0f);
  bar.settle();
  EXPECT_TRUE(bar.shown("menu-row:export/wav"));
}

// The reverse of the case above: here the pointer rests on a row that would close the submenu, and
// the keyboard opens it.
TEST(MenuKeyboardTest, AKeyboardOpenedSubmenuStaysOpenUnderAPointerRestingElsewhere) {
  MenuBarFixture bar;
  bar.frame();
  bar.click("menu-heading:File");
  bar.move_to("menu-row:file/close");
  bar.settle();
  // The menu was opened by a click, so the first Down lands on Save and the second on Export,
  // although the pointer rests on Close.
  bar.tap(keys::kDown);
  bar.tap(keys::kDown);
  ASSERT_EQ(bar.focused_name(), "menu-row:file/export");
  bar.tap(keys::kRight);
  // The submenu has to survive these frames, not just the one in which it opened.
  bar.settle();
  EXPECT_TRUE(bar.shown("menu-row:export/wav"));
  EXPECT_EQ(bar.focused_name(), "menu-row:export/wav");
  // Once the pointer moves, the pointer's rules apply again.
  bar.move_to("menu-row:file/close", 3.0f);
  bar.settle();
  EXPECT_FALSE(bar.shown("menu-row:export/wav"));
}

TEST(MenuKeyboardTest, ArrowLeftInASubmenuReturnsToItsRow) {
  MenuBarFixture bar;
  open_by_key(bar, "File", keys::kDown);
  bar.tap(keys::kDown);
  bar.tap(keys::kRight);
  ASSERT_EQ(bar.focused_name(), "menu-row:export/wav");
  bar.tap(keys::kDown);
  EXPECT_EQ(bar.focused_name(), "menu-row:export/midi");  // FLAC is disabled
  // Left steps one level up. In a top-level menu the same key moves to the neighbouring heading
  // instead.
  bar.tap(keys::kLeft);
  EXPECT_FALSE(bar.shown("menu-row:export/wav"));
  EXPECT_EQ(bar.focused_name(), "menu-row:file/export");
}

// Walks the bar File, Edit, View with View disabled, so the two enabled headings form a ring in
// both directions.
TEST(MenuKeyboardTest, ArrowsAcrossTheBarSkipTheDisabledHeadingAndWrap) {
  MenuBarFixture bar;
  open_by_key(bar, "Edit", keys::kDown);
  ASSERT_EQ(bar.focused_name(), "menu-row:edit/undo");
  // Right from the last enabled menu wraps past the disabled "View".
  bar.tap(keys::kRight);
  EXPECT_FALSE(bar.menu_open("Edit"));
  EXPECT_TRUE(bar.menu_open("File"));
  EXPECT_EQ(bar.focused_name(), "menu-row:file/save");
  // Right from inside a submenu steps from the chain's heading.
  bar.tap(keys::kDown);
  bar.tap(keys::kRight);
  ASSERT_EQ(bar.focused_name(), "menu-row:export/wav");
  // WAV has no submenu of its own, so Right leaves the whole chain. The step counts from File, the
  // heading at its root, and therefore lands on Edit.
  bar.tap(keys::kRight);
  EXPECT_TRUE(bar.menu_open("Edit"));
  EXPECT_FALSE(bar.menu_open("File"));
  // Left from the first menu wraps to the last enabled one.
  bar.tap(keys::kLeft);
  EXPECT_TRUE(bar.menu_open("File"));
  // The menu is now File, the first one. Left would reach View by wrapping, skips it as disabled
  // and arrives at Edit.
  bar.tap(keys::kLeft);
  EXPECT_TRUE(bar.menu_open("Edit"));
  EXPECT_EQ(bar.focused_name(), "menu-row:edit/undo");
}

// With no menu open, Right carries the focus along the bar and opens nothing.
TEST(MenuKeyboardTest, LeftAndRightOnAClosedHeadingMoveOnlyTheFocus) {
  MenuBarFixture bar;
  bar.frame();
  bar.focus("menu-heading:File");
  bar.tap(keys::kRight);
  EXPECT_EQ(bar.focused_name(), "menu-heading:Edit");
  EXPECT_FALSE(bar.menu_open("Edit"));
  // View comes next but is disabled, so the focus wraps to File.
  bar.tap(keys::kRight);
  EXPECT_EQ(bar.focused_name(), "menu-heading:File");
}

TEST(MenuKeyboardTest, AWideRowWidensEveryRowInTheSameFrame) {
  MenuBarFixture bar;
  bar.frame();
  // The popup id follows from the heading's id alone, so it can be taken before the menu has ever
  // opened.
  const ui::Id popup = kit_menu_heading_popup_id(bar.id_of("menu-heading:File"));
  // Rows narrower than the menu's minimum stay at it.
  bar.click("menu-heading:File");
  EXPECT_EQ(kit_menu_remembered_width(bar.context(), popup), kMenuMinimumWidth);
  const float narrow = bar.find("menu-row:file/save")->rect.width();
  EXPECT_NEAR(narrow, kMenuMinimumWidth, 1.0f);
  // Closes the menu again, so that the wide row added below is first met in an opening frame.
  bar.click("menu-heading:File");
  ASSERT_FALSE(bar.menu_open("File"));
  bar.settle();

  // The fixture uses this number as a letter count: 24 adds a row whose label is 24 times W.
  bar.file_extra_width = 24.0f;
  bar.context().request_focus(bar.id_of("menu-heading:File"));
  bar.frame();
  // The press is sent by hand because tap() drops the frame output, and the pass count and discard
  // reasons of this very frame are needed.
  const ui::FrameOutput opened = bar.frame({testing::menu_key(keys::kDown, true)});
  bar.frame({testing::menu_key(keys::kDown, false)});
  const float wide = kit_menu_remembered_width(bar.context(), popup);
  ASSERT_GT(wide, kMenuMinimumWidth);
  const auto& reasons = opened.discard_reasons;
  EXPECT_NE(std::find(reasons.begin(), reasons.end(), "align menu row widths"), reasons.end());
  // The first pass finds the widest row and is discarded, and the second draws the rows at that
  // width, so no frame with uneven rows is shown.
  EXPECT_EQ(opened.passes, 2);
  for (const char* row : {"menu-row:file/save", "menu-row:file/wide", "menu-row:file/close"}) {
    EXPECT_NEAR(bar.find(row)->rect.width(), wide, 0.5f) << row;
  }
}

// Works on the navigation record directly, with a menu root built by hand and no bar drawn.
TEST(MenuKeyboardTest, ARowDrawnTwiceLeavesOneEntryWithTheLaterState) {
  MenuBarFixture bar;
  ui::Context& context = bar.context();
  const ui::Id popup = ui::Id::make("twice.popup");
  const ui::Id row = ui::Id::make("twice.row");
  context.run_frame({}, [&](ui::Context& c) {
    ui::Ui root(c, ui::LayerId::foreground(), popup, {{0, 0}, {300, 300}});
    // The tag marks this Ui as the root of a menu, with the popup id under which the record is
    // read back below.
    root.add_tag(ui::kMenuRootTag, ui::MenuRoot{ui::MenuUiKind::Menu, popup, popup});
    const MenuBodyContext menu{ui::Id::make("twice.button"), popup, {}, {}};
    kit_menu_body_begin(root, menu);
    ui::Response first;
    first.id = row;
    first.enabled = true;
    with_kit_menu_navigation(root, first);
    ui::Response second = first;
    // Same id, other state: the second registration must update the first entry instead of adding
    // one.
    second.enabled = false;
    with_kit_menu_navigation(root, second);
    kit_menu_record_row_width(root, 250.0f);
    // An infinite width must not enter the record, or the rows would be stretched without end. The
    // widest row stays 250.
    kit_menu_record_row_width(root, std::numeric_limits<float>::infinity());
  });
  const MenuNavigationState state = kit_menu_navigation_state(context, popup);
  EXPECT_EQ(state.rows, (std::vector<MenuRowEntry>{{row, false}}));
  EXPECT_EQ(state.widest_row, 250.0f);
}

}  // namespace
}  // namespace veltrane::kit
