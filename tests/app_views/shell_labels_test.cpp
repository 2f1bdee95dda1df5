// The views' label tables, the icons of menu rows, the toolbar's narrow
// switch, the factory library grid and the language popup's labels.
#include <gtest/gtest.h>

#include <string>

#include "app/state/shell/language_labels.hpp"
#include "app/views/common/view_text.hpp"
#include "app/views/library/library_fragments.hpp"
#include "app/views/menu_bar/main_menu.hpp"
#include "app/views/menu_bar/menu_titles.hpp"
#include "app/views/variations/variation_form.hpp"
#include "app/views/workspace/sound_editor_toolbar.hpp"

namespace veltrane::app {
namespace {

using kit::Language;
using synth::ParameterScale;
using synth::ParameterUnit;

// Compares small lookup and layout functions of several views with fixed tables of expected
// results, without drawing a frame. Text functions take the language as an argument, so the tests
// share no state and can run in any order. Where a function is indexed by number, the expected
// array follows the same index order, so adding or moving an entry on one side means changing the
// other. The layout checks sit on both sides of a limit or floor, to catch a shift of one unit.
TEST(ShellLabels, UnitLabelsAreFixedOrLookedUp) {
  const struct {
    ParameterUnit unit;
    std::string english;
    std::string chinese;
  } cases[] = {
      {ParameterUnit::Hertz, "Hz", "Hz"},
      {ParameterUnit::Milliseconds, "ms", "ms"},
      {ParameterUnit::Semitones, "semitones", "半音"},
      {ParameterUnit::Cents, "cent", "音分"},
      {ParameterUnit::Linear, "", ""},
      {ParameterUnit::Cycles, "cycles", "周期"},
      {ParameterUnit::Radians, "rad", "rad"},
      {ParameterUnit::Count, "Count", "数量"},
      {ParameterUnit::Decibels, "dB", "dB"},
      {ParameterUnit::DecibelsPerOctave, "dB/oct", "dB/oct"},
      {ParameterUnit::QualityFactor, "Q", "Q"},
      {ParameterUnit::SignalPerSecond, "units/s", "单位/秒"},
  };
  for (const auto& c : cases) {
    // The numeric value of the unit goes into the failure message to show which row of the table
    // broke.
    const int unit = static_cast<int>(c.unit);
    EXPECT_EQ(parameter_unit_label(c.unit, Language::English), c.english) << unit;
    EXPECT_EQ(parameter_unit_label(c.unit, Language::SimplifiedChinese), c.chinese) << unit;
  }
  EXPECT_EQ(parameter_scale_label(ParameterScale::Linear, Language::English), "Linear");
  EXPECT_EQ(parameter_scale_label(ParameterScale::Logarithmic, Language::English), "Logarithmic");
  EXPECT_EQ(parameter_scale_label(ParameterScale::Integer, Language::SimplifiedChinese), "整数");
}

TEST(ShellLabels, CategoriesShowTheWordWhenTheCatalogueHasNoEntry) {
  const char* english[] = {"Poly", "Bass", "Lead", "Pad", "Motion", "FX"};
  const char* chinese[] = {"复音", "贝斯", "主音", "铺底", "律动", "FX"};
  // Both arrays need one word for each index below kBrowserCategoryCount, in that order. "FX"
  // reads the same in both languages.
  for (std::uint8_t i = 0; i < kBrowserCategoryCount; ++i) {
    EXPECT_EQ(browser_category_label(i, Language::English), english[i]) << int(i);
    EXPECT_EQ(browser_category_label(i, Language::SimplifiedChinese), chinese[i]) << int(i);
  }
}

TEST(ShellLabels, MenuTitlesReadTheirCatalogueTexts) {
  const char* english[] = {"File", "Edit", "Sound", "Design", "Perform", "View", "Help"};
  for (std::size_t i = 0; i < kMenuTitles.size(); ++i) {
    EXPECT_EQ(view_text(Language::English, kMenuTitles[i].key), english[i]);
    // The Chinese text is only required to differ from the English one, which catches a title that
    // falls back to English without fixing its wording here.
    EXPECT_NE(view_text(Language::SimplifiedChinese, kMenuTitles[i].key), english[i]);
  }
}

TEST(ShellLabels, RowIconsByWidgetId) {
  const struct {
    std::string id;
    int window;
    int action;
  } cases[] = {
      {"connections-open", 166, 195},
      {"sources-open", 162, 195},
      {"tuning-open", 126, 195},
      {"modulation-open", 100, 195},
      {"variations-open", 114, 195},
      {"voice-performance-open", 123, 195},
      {"musical-open", 124, 195},
      {"performances-open", 107, 195},
      {"midi-open", 127, 195},
      {"signals-open", 177, 195},
      {"open", 195, 50},
      {"save", 195, 65},
      {"save-as", 195, 65},
      {"undo", 195, 77},
      {"redo", 195, 78},
      {"export-preview", 195, 195},
  };
  // Each id goes through both functions. Icons are compared by their underlying numbers, so
  // renumbering the icon enumeration changes this table. No id gets a value other than 195 from
  // both functions, and "export-preview" gets 195 from both.
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(window_row_icon(c.id)), c.window) << c.id;
    EXPECT_EQ(static_cast<int>(action_row_icon(c.id)), c.action) << c.id;
  }
}

TEST(ShellLabels, SmallLayoutRules) {
  // The toolbar stops being narrow at exactly 1320.
  EXPECT_TRUE(sound_editor_toolbar_narrow(1319.0f));
  EXPECT_FALSE(sound_editor_toolbar_narrow(1320.0f));
  // These two results fit text width plus 12 with a floor of 28: 10 + 12 = 22 is raised to 28,
  // while 30 + 12 = 42 stands.
  EXPECT_FLOAT_EQ(browser_category_tab_width(10.0f), 28.0f);
  EXPECT_FLOAT_EQ(browser_category_tab_width(30.0f), 42.0f);
  // These fit the width less 34 with a floor of 120: 140 - 34 = 106 is raised to 120, while 300 -
  // 34 = 266 stands.
  EXPECT_FLOAT_EQ(variation_value_width(140.0f), 120.0f);
  EXPECT_FLOAT_EQ(variation_value_width(300.0f), 266.0f);
  EXPECT_EQ(preview_rate_text(44100), "44100 Hz");
}

TEST(ShellLabels, FactoryLibraryGrid) {
  const struct {
    float height;
    float screen_x;
    float screen_y;
    std::uint32_t fit;
    std::uint32_t allowed;
    std::uint32_t columns;
    std::uint32_t per_column;
    float max_height;
  } cases[] = {
      // Rows of 30 + 6: 10 fit in 360; 3 columns needed, 2 allowed at 700.
      {360.0f, 700.0f, 820.0f, 10, 2, 2, 14, 360.0f},
      // Wide screen: 3 columns of 10.
      {360.0f, 1600.0f, 820.0f, 10, 3, 3, 10, 360.0f},
      // Tall area on a short screen: limited to screen - 100, all in one column.
      {2000.0f, 1600.0f, 1200.0f, 30, 3, 1, 28, 1100.0f},
      // A tiny screen still has one column and one row.
      {10.0f, 100.0f, 100.0f, 1, 1, 1, 28, 10.0f},
  };
  for (const auto& c : cases) {
    // The table fits 28 entries shared out and rounded up: 14 each in two columns, 10 each in
    // three. Columns needed come from the rows that fit, 28 / 10 giving 3, and are then cut to the
    // number allowed. In the tall case 1100 / 36 gives 30 rows, so one column is enough although
    // three are allowed. The tiny case keeps its height of 10 even though its screen less 100 is
    // 0.
    const FactoryGridLayout layout =
        factory_library_layout(c.height, {c.screen_x, c.screen_y}, 30.0f, 6.0f);
    EXPECT_EQ(layout.rows_that_fit, c.fit) << c.screen_x;
    EXPECT_EQ(layout.columns_allowed, c.allowed) << c.screen_x;
    EXPECT_EQ(layout.columns, c.columns) << c.screen_x;
    EXPECT_EQ(layout.rows_per_column, c.per_column) << c.screen_x;
    // Each column asks for 260, so the two-column case needs at least 520.
    EXPECT_FLOAT_EQ(layout.min_width, 260.0f * static_cast<float>(c.columns)) << c.screen_x;
    EXPECT_FLOAT_EQ(layout.max_height, c.max_height) << c.screen_x;
  }
}

TEST(ShellLabels, LanguagePopupOffersEnglishThenSimplifiedChinese) {
  const auto options = language_option_labels(kOfferedLanguages);
  // The size check is an assertion because the lines after it index into the result.
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].label, "English");
  EXPECT_EQ(options[1].label, "简体中文");
  // Names come back in the order of the input, each written in its own language, whether or not it
  // is among the offered ones.
  const std::array<kit::Language, 3> three{Language::Russian, Language::Japanese, Language::German};
  const auto named = language_option_labels(three);
  ASSERT_EQ(named.size(), 3u);
  EXPECT_EQ(named[0].label, "Русский");
  EXPECT_EQ(named[1].label, "日本語");
  EXPECT_EQ(named[2].label, "Deutsch");
}

}  // namespace
}  // namespace veltrane::app
