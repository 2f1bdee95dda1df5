/*
 * Lays out one themed section in a region of fixed place and size, then compares the returned
 * layout with hand-computed numbers. The first test pins exact heights and label positions for the
 * bare heading row; the second checks only the direction in which the optional parts push things.
 */
#include <gtest/gtest.h>

#include "dialogs_fixture.hpp"
#include "kit/ui/dialogs/dialogs.hpp"

namespace veltrane::kit {
namespace {

using testing::DialogHarness;

// The region starts at (40, 40) and is 400 wide, which is where the label position of 40, the row
// width of 400 and the top edge of 40 in the tests come from.
ThemedSectionLayout show_section(const ThemedSectionSpec& spec, bool trailing = false) {
  DialogHarness harness;
  ThemedSectionLayout layout;
  harness.idle([&](ui::Context& ctx) {
    ui::Ui ui(ctx, ui::LayerId::background(), ui::Id::make("section-root"),
              {{40.0f, 40.0f}, {440.0f, 600.0f}});
    layout = kit_themed_container_show(spec, ui,
                                       trailing ? DialogBody([](ui::Ui& row) {
                                         // The control is only 20 high, so the 28 expected for a
                                         // row with a trailing control is not simply the control's
                                         // own height.
                                         row.allocate({40.0f, 20.0f});
                                       })
                                                : DialogBody());
  });
  return layout;
}

TEST(ThemedSectionTest, RowsFollowTheOptionalParts) {
  struct Case {
    const char* name;
    ThemedSectionSpec spec;
    bool trailing;
    float row_height;
    float label_x;
    float section_height;
  };
  // With an icon the label moves from 40 to 56, so slot and gap together take 16. Section height
  // equals row height in these cases because nothing is added above or below the heading.
  const Case cases[] = {
      {"heading row only",
       {std::nullopt, std::nullopt, "Appearance", KitIcon::None, false, false},
       false,
       22.0f,
       40.0f,
       22.0f},
      {"icon takes a slot and a gap",
       {std::nullopt, std::nullopt, "Appearance", KitIcon::Info, false, false},
       false,
       22.0f,
       56.0f,
       22.0f},
      {"empty label keeps the row",
       {std::nullopt, std::nullopt, "", KitIcon::None, false, false},
       false,
       22.0f,
       40.0f,
       22.0f},
      {"trailing control makes it 28",
       {std::nullopt, std::nullopt, "", KitIcon::None, false, false},
       true,
       28.0f,
       40.0f,
       28.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ThemedSectionLayout layout = show_section(c.spec, c.trailing);
    EXPECT_EQ(layout.heading_row.height(), c.row_height);
    EXPECT_EQ(layout.label_x, c.label_x);
    EXPECT_EQ(layout.response.rect.height(), c.section_height);
    EXPECT_EQ(layout.heading_row.width(), 400.0f);
    EXPECT_FALSE(layout.drew_separator);
  }
}

TEST(ThemedSectionTest, CaptionDescriptionAndSeparatorAddBelowAndAbove) {
  const ThemedSectionLayout layout =
      show_section({"Look", "How the window looks", "Appearance", KitIcon::Info, true, false});
  // 40 is the region's top, so a larger value shows that something was laid out above the heading.
  EXPECT_GT(layout.heading_row.min.y, 40.0f);
  EXPECT_TRUE(layout.drew_separator);
  // The description has to extend the section by more than 7 below the heading row.
  EXPECT_GT(layout.response.rect.max.y, layout.heading_row.max.y + 7.0f);
}

}  // namespace
}  // namespace veltrane::kit
