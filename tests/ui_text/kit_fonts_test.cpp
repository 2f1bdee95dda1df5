/*
 * Checks what install_kit_fonts sets up in a context: the faces of each family, the families the
 * text styles use, and the face that supplies a given character. These tests go through
 * KitTextContext, whose constructor has already installed the fonts. The test of the built-in font
 * data needs no context and opens the bytes with FreeType directly.
 */
#include "kit/ui/text/kit_fonts.hpp"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <string>
#include <vector>

#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/toolkit/style.hpp"
#include "tests/ui_text/kit_text_fixture.hpp"

namespace veltrane::kit {
namespace {

using Names = std::vector<std::string>;

TEST(KitFonts, FamiliesHoldTheKitFacesInFallbackOrder) {
  testing::KitTextContext k;
  const std::string builtin(ui::Fonts::kBuiltInFace);
  // The button and emphasis families list the built-in face under this prefixed name, while the
  // proportional and monospace families use its own name.
  const std::string copy = "vevud-ui-fallback-" + builtin;
  EXPECT_EQ(k.fonts().family("proportional"), (Names{"vevud-inter-regular", builtin, "vevud-cjk"}));
  EXPECT_EQ(k.fonts().family("vevud-button"), (Names{"vevud-inter-button", copy, "vevud-cjk"}));
  EXPECT_EQ(k.fonts().family("vevud-emphasis"), (Names{"vevud-inter-emphasis", copy, "vevud-cjk"}));
  EXPECT_EQ(k.fonts().family("monospace"), (Names{builtin, "vevud-cjk"}));

  // Installing again replaces the faces instead of adding copies.
  install_kit_fonts(k.context);
  EXPECT_EQ(k.fonts().family("vevud-button"), (Names{"vevud-inter-button", copy, "vevud-cjk"}));
  EXPECT_EQ(k.fonts().family("proportional"), (Names{"vevud-inter-regular", builtin, "vevud-cjk"}));
}

TEST(KitFonts, BothModesUseTheKitFamiliesForButtonsAndHeadings) {
  testing::KitTextContext k;
  // An untouched style serves as the reference: the kit changes the families of buttons and
  // headings but must leave their sizes and the whole body style as they were.
  const ui::Style defaults;
  for (ui::Theme mode : {ui::Theme::Dark, ui::Theme::Light}) {
    const ui::TextStyles& styles = k.context.styles().style_for(mode)->text_styles;
    EXPECT_EQ(styles.button.family, "vevud-button");
    EXPECT_EQ(styles.heading.family, "vevud-emphasis");
    EXPECT_EQ(styles.button.size, defaults.text_styles.button.size);
    EXPECT_EQ(styles.heading.size, defaults.text_styles.heading.size);
    EXPECT_EQ(styles.body, defaults.text_styles.body);
  }
}

TEST(KitFonts, TheBuiltInFontIsInterWithItsWeightAxis) {
  const auto data = kit_ui_font_data();
  ASSERT_GT(data.size(), 100000u);
  // A font file with TrueType outlines starts with the bytes 00 01 00 00, whereas a collection
  // starts with the letters "ttcf".
  EXPECT_EQ(data[0], 0x00);
  EXPECT_EQ(data[1], 0x01);
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(library, data.data(), static_cast<FT_Long>(data.size()), 0, &face),
            0);
  EXPECT_STREQ(face->family_name, "Inter");
  FT_MM_Var* mm = nullptr;
  // This call fails for a font without variation axes. The structure it allocates is the caller's
  // to free, while the library is still open.
  ASSERT_EQ(FT_Get_MM_Var(face, &mm), 0);
  bool weight = false;
  for (FT_UInt a = 0; a < mm->num_axis; ++a) {
    if (mm->axis[a].tag == FT_MAKE_TAG('w', 'g', 'h', 't')) {
      weight = true;
      // Axis limits are 16.16 fixed-point numbers, so weight 100 is stored as 100 << 16 = 6553600.
      EXPECT_EQ(mm->axis[a].minimum, 100 << 16);
      EXPECT_EQ(mm->axis[a].maximum, 900 << 16);
    }
  }
  EXPECT_TRUE(weight);
  FT_Done_MM_Var(library, mm);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

TEST(KitFonts, WeightsDifferAndAChineseButtonLabelFallsBackToTheCjkFace) {
  testing::KitTextContext k;
  const ui::FontId button{13.0f, "vevud-button"};
  EXPECT_EQ(k.fonts().glyph(U'O', button).face, "vevud-inter-button");
  EXPECT_EQ(k.fonts().glyph(U'K', button).face, "vevud-inter-button");
  // The two faces listed before the CJK one lack this character, so the lookup goes on to the
  // last.
  EXPECT_EQ(k.fonts().glyph(U'确', button).face, "vevud-cjk");
  EXPECT_EQ(k.fonts().glyph(U'定', button).face, "vevud-cjk");
  EXPECT_EQ(k.fonts().glyph(U'閉', {13.0f, "proportional"}).face, "vevud-cjk");
  EXPECT_EQ(k.fonts().glyph(U'x', {13.0f, "vevud-emphasis"}).face, "vevud-inter-emphasis");
  const std::string text = "Wide weight";
  const float regular = kit_text_width(k.painter, text, {20.0f, "proportional"});
  const float heavy = kit_text_width(k.painter, text, {20.0f, "vevud-emphasis"});
  // Text and size are the same, so the difference in width comes from the family. If the weight
  // were not applied, the two widths would be equal.
  EXPECT_GT(heavy, regular);
}

}  // namespace
}  // namespace veltrane::kit
