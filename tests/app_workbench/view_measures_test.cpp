// The point and measure helpers other views draw from, against their
// formulas.
#include "app/workbench/glyphs/view_measures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "app/workbench/text/picker_filters.hpp"
#include "core/sound/factory/factory_sounds.hpp"

namespace veltrane::workbench::view_measures_tests {
namespace {

TEST(ViewMeasures, TestFramesRepeatEvery256) {
  std::vector<float> frames;
  // Each frame holds two interleaved values, so 600 frames give 1200 floats and frame i sits at 2i
  // and 2i + 1.
  periodic_test_frames(0, 600, frames);
  ASSERT_EQ(frames.size(), 1200u);
  for (std::size_t i = 0; i + 256 < 600; ++i) {
    EXPECT_EQ(frames[2 * i], frames[2 * (i + 256)]) << i;
    EXPECT_EQ(frames[2 * i + 1], frames[2 * (i + 256) + 1]) << i;
  }
  // Frame 64 is a quarter of the 256-frame period, so a is pi / 2. The first value is then 0.5 * 1
  // + 0.1 * -1 = 0.4, found at index 2 * 64 = 128.
  const double a = 2.0 * std::numbers::pi * 64.0 / 256.0;
  EXPECT_FLOAT_EQ(frames[128], static_cast<float>(0.5 * std::sin(a) + 0.1 * std::sin(3.0 * a)));
  EXPECT_FLOAT_EQ(frames[129], static_cast<float>(0.25 * std::sin(a + 0.2)));
  std::vector<float> later;
  // The range is half open and counts absolute frames: this asks for frame 320 alone, which is
  // frame 64 one period later.
  periodic_test_frames(256 + 64, 256 + 65, later);
  EXPECT_EQ(later[0], frames[128]);
}

TEST(ViewMeasures, FoldsStartFromTheirStartValue) {
  EXPECT_EQ(routing_graph_right_edge({}, 40.0f), 40.0f) << "an empty graph keeps its start";
  const std::vector<ui::Vec2> nodes{{10.0f, 0.0f}, {300.0f, 5.0f}, {-50.0f, 9.0f}};
  // The right edge is the largest x plus 116, here 300 + 116 = 416. The start value acts as a
  // floor, so 900 wins over 416, and a NaN start gives way to the nodes instead of spreading into
  // the result.
  EXPECT_EQ(routing_graph_right_edge(nodes, 0.0f), 416.0f);
  EXPECT_EQ(routing_graph_right_edge(nodes, NAN), 416.0f);
  EXPECT_EQ(routing_graph_right_edge(nodes, 900.0f), 900.0f);

  const std::vector<DelayTapMeasure> taps{{120.0, 0.5}, {900.0, 0.0}, {400.0, 0.0}};
  // A tap whose second number is zero is skipped, which leaves 120 here. The tap named by the
  // second argument counts regardless, so index 2 brings in 400. The last argument does the same
  // for its tap while the flag before it is true, which brings in 900.
  EXPECT_EQ(pattern_delay_longest_tap(taps, 0, false, 0), 120.0);
  EXPECT_EQ(pattern_delay_longest_tap(taps, 2, false, 0), 400.0);
  EXPECT_EQ(pattern_delay_longest_tap(taps, 0, true, 1), 900.0);
  EXPECT_EQ(pattern_delay_longest_tap(taps, 0, false, 1), 120.0)
      << "edited counts only while editing";
}

TEST(ViewMeasures, ExpanderPointsFollowTheKneeAndRange) {
  const ui::Rect rect{{0.0f, 0.0f}, {96.0f, 60.0f}};
  const ExpanderCurve curve{-40.0, 10.0, 3.0, 30.0, 60.0};
  const std::vector<ui::Vec2> points = expander_curve_points(curve, rect);
  ASSERT_EQ(points.size(), 97u);
  // The rectangle is 96 wide and has 97 points, so x equals i and the level t runs from -96 to 0.
  // e is the distance below the -40 threshold. The knee of 10 reaches 5 to each side and meets the
  // straight part without a jump: at e = 5, 10 * 10 / 20 = 5.
  for (int i = 0; i <= 96; ++i) {
    const double t = i - 96.0;
    double e = -40.0 - t;
    if (e <= -5.0) {
      e = 0.0;
    } else if (e < 5.0) {
      e = (e + 5.0) * (e + 5.0) / 20.0;
    }
    // The slope 2.0 is the curve's 3.0 less one, and 30 is the cap. At t = -50, e is 10 and the
    // reduction 20; from t = -55 downwards it stays at 30.
    const double r = std::min(30.0, 2.0 * e);
    EXPECT_FLOAT_EQ(points[i].x, static_cast<float>(i));
    EXPECT_NEAR(points[i].y, 60.0 * r / 60.0, 1e-4) << i;
  }
  EXPECT_EQ(points.back().y, 0.0f) << "above the threshold nothing is reduced";
  EXPECT_EQ(points.front().y, 30.0f) << "held at the range";
}

TEST(ViewMeasures, FixtureRowsPartialsAndNames) {
  const std::vector<FixtureRowOffset> rows{{3, 10.0f, 0.0f}, {7, 0.0f, 30.0f}};
  // Each box is the row's offset added to the shared origin, with a fixed width of 116. Row 3 runs
  // from 5 + 10 = 15 to 131; row 7 moves down by 30, so 2 and 22 become 32 and 52.
  const std::vector<FixtureRowBox> boxes = fixture_row_boxes(rows, 5.0f, 2.0f, 22.0f);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], (FixtureRowBox{3, 15.0f, 2.0f, 131.0f, 22.0f}));
  EXPECT_EQ(boxes[1], (FixtureRowBox{7, 5.0f, 32.0f, 121.0f, 52.0f}));

  const std::vector<std::int32_t> steps{0, 2, -1};
  // The range 1 to 3 is half open, so the first partial has index 1 and ratio 2. Phases are the
  // steps in eighths: 2 / 8 = 0.25 and -1 / 8 = -0.125.
  const std::vector<TestPartial> partials = harmonic_test_partials(1, 3, steps);
  ASSERT_EQ(partials.size(), 2u);
  EXPECT_EQ(partials[0].ratio, 2.0);
  EXPECT_EQ(partials[0].level, 0.05);
  EXPECT_EQ(partials[0].phase, 0.25);
  EXPECT_EQ(partials[1].phase, -0.125);

  EXPECT_EQ(indexed_fixture_names(2, 4, "tap-{}"), (std::vector<std::string>{"tap-2", "tap-3"}));
  const std::vector<ui::Vec2> sixty{{0.0f, 0.0f}, {32.0f, 64.0f}};
  const std::vector<ui::Vec2> scaled =
      scale_sixty_fourths_into_rect({{10.0f, 20.0f}, {138.0f, 52.0f}}, sixty);
  // Points are given in sixty-fourths of the rectangle, which is 128 wide and 32 high. 32 maps to
  // 10 + 128 / 2 = 74, and 64 maps to the far edge, 20 + 32 = 52.
  EXPECT_EQ(scaled[0].x, 10.0f);
  EXPECT_EQ(scaled[1].x, 74.0f);
  EXPECT_EQ(scaled[1].y, 52.0f);
}

TEST(ViewMeasures, FactoryListEntriesCarryEachCategoryInFullDetail) {
  // Category 3 comes twice and must give two full entries in input order. Category 6 has neither
  // name nor sounds, yet it still gets an entry, so entries and input stay aligned by position.
  const struct {
    std::uint8_t category;
    std::string_view name;
    std::vector<std::uint32_t> sounds;
  } cases[] = {
      {3, "Pad", {2, 6, 7, 8, 9, 10, 11}},
      {0, "Poly", {0, 1, 5, 12, 24}},
      {5, "FX", {4, 16, 17}},
      {6, "", {}},
      {3, "Pad", {2, 6, 7, 8, 9, 10, 11}},
  };
  std::vector<std::uint8_t> list;
  for (const auto& c : cases) list.push_back(c.category);
  const std::vector<FactoryListEntry> entries = factory_list_entries(list);
  ASSERT_EQ(entries.size(), std::size(cases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].category, cases[i].category);
    EXPECT_EQ(entries[i].record.name, cases[i].name);
    EXPECT_EQ(entries[i].record.sounds, cases[i].sounds);
    EXPECT_EQ(entries[i].record.sound_count, cases[i].sounds.size());
  }
  EXPECT_TRUE(factory_list_entries({}).empty());

  // Less detail tells less; every factory sound sits in the category the
  // library's lists file it under.
  EXPECT_EQ(sound::factory_category_record(3, 0), sound::FactoryCategoryRecord{});
  EXPECT_EQ(sound::factory_category_record(3, 1), (sound::FactoryCategoryRecord{"Pad", 0, {}}));
  EXPECT_EQ(sound::factory_category_record(3, 2), (sound::FactoryCategoryRecord{"Pad", 7, {}}));
  std::uint32_t listed = 0;
  for (std::uint8_t category = 0; category < sound::kFactoryCategoryCount; ++category) {
    for (const std::uint32_t number : sound::factory_category_record(category, 3).sounds) {
      EXPECT_EQ(kFactorySoundEntries[number].category, category) << number;
      ++listed;
    }
  }
  // The loop checks that listed sounds are in the right category; the total catches one that no
  // list contains.
  EXPECT_EQ(listed, sound::kFactorySoundCount);
  // The number one past the last sound answers with category 0 instead of failing.
  EXPECT_EQ(sound::factory_sound_category(sound::kFactorySoundCount), 0);
}

TEST(ViewMeasures, LibraryRowsBecomeOneCopyPerItem) {
  const std::string long_detail(300, 'd');
  const std::vector<LibraryItemFields> items{
      {"Warm pad", "Pad · 2 tags", 4096, true},
      {"", "", 0, false},
      {"Bass 2", long_detail, UINT64_MAX, false},
  };
  // Five stale rows for three items test both shrinking and overwriting. The second item is all
  // empty, so any field the copy skipped would still show "stale", 9 or true.
  std::vector<LibraryDialogRow> rows(5, LibraryDialogRow{"stale", "stale", 9, true});
  copy_library_rows(items, rows);
  ASSERT_EQ(rows.size(), items.size()) << "rows left from a longer list go";
  for (std::size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i], (LibraryDialogRow{std::string(items[i].name), std::string(items[i].detail),
                                         items[i].size, items[i].flag}));
  }
  copy_library_rows({}, rows);
  EXPECT_TRUE(rows.empty());
}

}  // namespace
}  // namespace veltrane::workbench::view_measures_tests
