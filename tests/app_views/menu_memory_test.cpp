// The shell's accessors of the kit's menu records in GUI memory.
#include "app/state/shell/menu_memory.hpp"

#include <gtest/gtest.h>

namespace veltrane::app {
namespace {

// The reads return an optional and the stores change one field of the record, so each store below
// is followed by a new read that checks its effect and, once, that a neighbouring field survived.
TEST(MenuMemory, NavigationRecordsReadAsTheShellSeesThem) {
  ui::Context context;
  const ui::Id menu = ui::Id::make("menu-memory-menu");
  // The record lives under an id derived from the menu's id. The calls differ in which one they
  // take: width, mode and heading stores take the navigation id, while touch and the heading
  // getter take the menu id.
  const ui::Id navigation = kit::kit_menu_navigation_id(menu);
  EXPECT_FALSE(menu_navigation_state_read(context, navigation).has_value());

  // The raw 150 is stored and the minimum shows up on reading: 150 comes back as 232, while 300.5
  // comes back unchanged.
  menu_navigation_width_store(context, navigation, 150.0f);
  auto stored = menu_navigation_state_read(context, navigation);
  ASSERT_TRUE(stored.has_value());
  EXPECT_FLOAT_EQ(menu_navigation_width(*stored), 232.0f) << "a narrow width reads as 232";
  menu_navigation_width_store(context, navigation, 300.5f);
  EXPECT_FLOAT_EQ(menu_navigation_width(*menu_navigation_state_read(context, navigation)), 300.5f);

  menu_navigation_mode_store(context, navigation, kit::MenuFocusEnd::First);
  stored = menu_navigation_state_read(context, navigation);
  EXPECT_EQ(stored->pending_focus, kit::MenuFocusEnd::First);
  EXPECT_FLOAT_EQ(stored->remembered_width, 300.5f) << "one field changes at a time";

  // Touch gets the menu id, yet the flag it sets is found under the navigation id, so both must
  // lead to the same record.
  menu_navigation_state_touch(context, menu);
  EXPECT_TRUE(menu_navigation_state_read(context, navigation)->closed_by_keyboard);

  // The record exists by now but no heading was stored, so the getter answers with the empty id.
  EXPECT_EQ(menu_root_heading_get(context, menu), ui::Id{});
  const ui::Id heading = ui::Id::make("menu-memory-heading");
  menu_root_heading_store(context, navigation, heading);
  EXPECT_EQ(menu_root_heading_get(context, menu), heading);
}

TEST(MenuMemory, BarRecordStoresOnlyWhatItShould) {
  ui::Context context;
  const ui::Id bar = ui::Id::make("menu-memory-bar");
  const MenuBarPeek fresh = menu_bar_navigation_peek(context, bar);
  EXPECT_EQ(fresh.open_menu, ui::Id{});
  EXPECT_EQ(fresh.state, 2);
  // The peek would return the same defaults whether or not it stored them, so the test looks in
  // temporary memory directly.
  EXPECT_TRUE(context.memory()
                  .get_temp<kit::MenuBarNavigationState>(kit::kit_menu_bar_navigation_id(bar))
                  .has_value())
      << "the default record is kept";

  const ui::Id open = ui::Id::make("menu-memory-open");
  // The bar's record is stored whole, so it is read first, changed in one field and written back.
  kit::MenuBarNavigationState state = kit::kit_menu_bar_navigation_state(context, bar);
  state.pending_open = open;
  kit::kit_menu_store_bar_navigation_state(context, bar, state);
  // A true flag or a different id leaves the open menu alone. Clearing takes a false flag together
  // with the id that is stored, and that call alone returns true.
  EXPECT_FALSE(menu_bar_navigation_store(context, bar, true, open));
  EXPECT_FALSE(menu_bar_navigation_store(context, bar, false, ui::Id::make("another")));
  EXPECT_EQ(menu_bar_navigation_peek(context, bar).open_menu, open);
  EXPECT_TRUE(menu_bar_navigation_store(context, bar, false, open));
  EXPECT_EQ(menu_bar_navigation_peek(context, bar).open_menu, ui::Id{});

  // Updating the same heading twice must leave one entry carrying the newer enabled value, not two
  // entries.
  menu_bar_navigation_update(context, bar, open, true);
  menu_bar_navigation_update(context, bar, open, false);
  const auto headings = kit::kit_menu_bar_navigation_state(context, bar).headings;
  ASSERT_EQ(headings.size(), 1u);
  EXPECT_FALSE(headings[0].enabled);

  // The two numbers land in the pass and the hover target, where 0 stands for the empty id.
  menu_bar_navigation_store_words(context, bar, 41, 0);
  const kit::MenuBarNavigationState words = kit::kit_menu_bar_navigation_state(context, bar);
  EXPECT_EQ(words.pass, 41u);
  EXPECT_EQ(words.hover_target, ui::Id{});

  store_kit_complete_text(context, bar, "File");
  EXPECT_EQ(kit_complete_text(context, bar), "File");
  state = kit::kit_menu_bar_navigation_state(context, bar);
  // A fresh record already peeks as state 2, so Immediate is put in first to make the final check
  // show that the idle store set the state back.
  state.hover_switch = kit::MenuHoverSwitch::Immediate;
  kit::kit_menu_store_bar_navigation_state(context, bar, state);
  store_kit_complete_text_idle(context, bar, "Edit");
  EXPECT_EQ(kit_complete_text(context, bar), "Edit");
  EXPECT_EQ(menu_bar_navigation_peek(context, bar).state, 2);
}

}  // namespace
}  // namespace veltrane::app
