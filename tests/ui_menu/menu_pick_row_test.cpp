/*
 * Checks the parts of menu navigation that work without drawing a menu. The first test calls the
 * function that picks the next row from a list, with the list, the current id, the mode and the
 * direction given as plain values. The second writes and reads the navigation records kept in the
 * context's memory under ids derived from a popup or a bar. Its steps build on each other in one
 * context, so their order matters: the reads of missing records must come before the first store.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "kit/ui/menu/menu_navigation.hpp"

namespace veltrane::kit {
namespace {

// Each case names the row that must be picked, or nothing when no enabled row exists.
TEST(MenuPickRowTest, PicksAmongEnabledRowsOnly) {
  const ui::Id a = ui::Id::make("a");
  const ui::Id b = ui::Id::make("b");
  const ui::Id c = ui::Id::make("c");
  const ui::Id d = ui::Id::make("d");
  const ui::Id foreign = ui::Id::make("foreign");
  // b is disabled.
  const std::vector<MenuRowEntry> rows{{a, true}, {b, false}, {c, true}, {d, true}};
  struct Case {
    const char* name;
    std::vector<MenuRowEntry> rows;
    std::optional<ui::Id> current;
    MenuPickMode mode;
    bool backward;
    std::optional<ui::Id> expected;
  };
  // With a, c and d enabled and b disabled, a step forward from a gives c, and one from d wraps to
  // a. A current id that is unknown, disabled or missing has no place among the enabled rows, so
  // forward starts at the first and backward at the last. First and Last ignore both the current
  // id and the direction.
  const std::vector<Case> cases = {
      {"none enabled", {{a, false}, {b, false}}, a, MenuPickMode::Step, false, std::nullopt},
      {"empty list", {}, std::nullopt, MenuPickMode::First, false, std::nullopt},
      {"first", rows, d, MenuPickMode::First, true, a},
      {"last", rows, a, MenuPickMode::Last, false, d},
      {"forward skips the disabled row", rows, a, MenuPickMode::Step, false, c},
      {"backward skips the disabled row", rows, c, MenuPickMode::Step, true, a},
      {"forward wraps", rows, d, MenuPickMode::Step, false, a},
      {"backward wraps", rows, a, MenuPickMode::Step, true, d},
      {"forward from a foreign id gives the first", rows, foreign, MenuPickMode::Step, false, a},
      {"backward from a foreign id gives the last", rows, foreign, MenuPickMode::Step, true, d},
      {"from a disabled row counts as foreign", rows, b, MenuPickMode::Step, false, a},
      {"without a current id", rows, std::nullopt, MenuPickMode::Step, true, d},
      {"one enabled row steps to itself", {{a, false}, {c, true}}, c, MenuPickMode::Step, false, c},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(kit_menu_pick_row(k.rows, k.current, k.mode, k.backward), k.expected);
  }
}

// Covers the stores that change one field of a record, and the values that readers get when there
// is no record.
TEST(MenuRecordAccessTest, ReadModifyWriteKeepsTheOtherFieldsAndDefaultsWhenMissing) {
  ui::Context context;
  const ui::Id popup = ui::Id::make("access.popup");
  const ui::Id navigation = kit_menu_navigation_id(popup);
  EXPECT_FALSE(kit_menu_navigation_read(context, navigation).has_value());
  EXPECT_EQ(kit_menu_remembered_width(context, popup), kMenuMinimumWidth);
  // A record of another type under the same id reads as missing.
  context.memory().insert_temp(navigation, 7);
  // The int stored above shares the id but not the type, so the read finds no navigation record,
  // and the next store starts from defaults.
  EXPECT_FALSE(kit_menu_navigation_read(context, navigation).has_value());

  kit_menu_navigation_width_store(context, navigation, 120.0f);
  // This second store must keep the width of 120 written just before. Both values are checked in
  // the one record read back.
  kit_menu_navigation_mode_store(context, navigation, MenuFocusEnd::Last);
  const auto state = kit_menu_navigation_read(context, navigation);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->remembered_width, 120.0f);
  EXPECT_EQ(state->pending_focus, MenuFocusEnd::Last);
  EXPECT_TRUE(state->rows.empty());
  // Readers of the width use at least the menu's minimum.
  EXPECT_EQ(kit_menu_remembered_width(context, popup), kMenuMinimumWidth);

  // The record exists by now, but no heading has been stored, so the empty id comes back.
  EXPECT_EQ(kit_menu_root_heading_get(context, popup), ui::Id{});
  // The store takes the navigation id and the getter takes the popup id. They meet in the same
  // record because the first is derived from the second.
  kit_menu_root_heading_store(context, navigation, ui::Id::make("heading"));
  EXPECT_EQ(kit_menu_root_heading_get(context, popup), ui::Id::make("heading"));

  const ui::Id bar = ui::Id::make("access.bar");
  kit_menu_bar_navigation_update(context, bar, ui::Id::make("h1"), true);
  kit_menu_bar_navigation_update(context, bar, ui::Id::make("h2"), true);
  // The second update of h1 changes its entry in place. The list keeps h1 before h2, and that
  // order is what the arrows across the bar rely on.
  kit_menu_bar_navigation_update(context, bar, ui::Id::make("h1"), false);
  EXPECT_EQ(kit_menu_bar_navigation_state(context, bar).headings,
            (std::vector<MenuRowEntry>{{ui::Id::make("h1"), false}, {ui::Id::make("h2"), true}}));
  EXPECT_EQ(kit_menu_bar_navigation_state(context, bar).hover_switch, MenuHoverSwitch::None);
}

}  // namespace
}  // namespace veltrane::kit
