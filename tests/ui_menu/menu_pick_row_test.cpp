#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "kit/ui/menu/menu_navigation.hpp"

namespace veltrane::kit {
namespace {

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

}  // namespace
}  // namespace veltrane::kit
