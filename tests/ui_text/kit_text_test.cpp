/*
 * Checks how kit_text_galley shortens a text with an ellipsis to fit a width, and how
 * kit_paint_centered_text places and colours one. Widths come from kit_text_width with the kit's
 * fonts installed by KitTextContext, so no test relies on fixed pixel numbers for its text.
 * Shortened results are compared with linear_fit, a slow reference that tries every prefix. Both
 * sides must allow the same half point of tolerance, or they would disagree near the limit.
 */
#include "kit/ui/text/kit_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui_text/kit_text_fixture.hpp"

namespace veltrane::kit {
namespace {

const ui::FontId kLabelFont{13.0f, "proportional"};
// U+2026 in UTF-8, three bytes long. The prefix check further down removes exactly that many.
constexpr std::string_view kEllipsisText = "\xe2\x80\xa6";

// Takes U+FFFD as the sign of broken bytes, so a text that really contains that character would
// fail too.
bool valid_utf8(std::string_view text) {
  for (const auto& [chr, at] : ui::decode_utf8(text)) {
    if (chr == U'\uFFFD') return false;
  }
  return true;
}

// The longest prefix (in characters) that fits with the ellipsis, found by
// trying every length.
std::string linear_fit(const ui::Painter& painter, std::string_view text, float max_width) {
  // Byte offsets of the characters plus the end of the text, so that each cut falls between
  // characters. "ab" gives 0, 1 and 2, and with them the candidates "…", "a…" and "ab…".
  std::vector<std::size_t> starts;
  for (const auto& [chr, at] : ui::decode_utf8(text)) starts.push_back(at);
  starts.push_back(text.size());
  // The ellipsis alone is the answer even when it is itself too wide.
  std::string best(kEllipsisText);
  for (std::size_t count = 0; count < starts.size(); ++count) {
    std::string candidate(text.substr(0, starts[count]));
    candidate += kEllipsisText;
    // The loop goes on after a candidate that is too wide, so it does not assume that every added
    // character widens the text.
    if (kit_text_width(painter, candidate, kLabelFont) <= max_width + 0.5f) best = candidate;
  }
  return best;
}

TEST(KitTextGalley, ATextThatFitsWithinHalfAPointIsKept) {
  testing::KitTextContext k;
  const std::string text = "Filter cutoff";
  const float width = kit_text_width(k.painter, text, kLabelFont);
  ASSERT_GT(width, 10.0f);
  // The last width lies right on the tolerance and must still keep the text. The cut below uses
  // 0.6, just beyond it.
  for (float max : {width + 10.0f, width, width - 0.5f}) {
    const KitTextGalley fit = kit_text_galley(k.painter, text, kLabelFont, max);
    EXPECT_FALSE(fit.shortened) << max;
    EXPECT_EQ(fit.galley->text, text);
  }
  const KitTextGalley cut = kit_text_galley(k.painter, text, kLabelFont, width - 0.6f);
  EXPECT_TRUE(cut.shortened);
  EXPECT_TRUE(cut.galley->text.ends_with(kEllipsisText));
}

TEST(KitTextGalley, NarrowerThanTheEllipsisGivesTheEllipsisAlone) {
  testing::KitTextContext k;
  const float ellipsis = kit_text_width(k.painter, kEllipsisText, kLabelFont);
  ASSERT_GT(ellipsis, 1.0f);
  // Zero and negative widths are valid input and must not give an empty text.
  for (float max : {0.0f, ellipsis - 0.1f, -5.0f}) {
    const KitTextGalley fit = kit_text_galley(k.painter, "Resonance", kLabelFont, max);
    EXPECT_TRUE(fit.shortened) << max;
    EXPECT_EQ(fit.galley->text, kEllipsisText) << max;
  }
  // Room for the ellipsis but for no character: the ellipsis alone again.
  const KitTextGalley fit = kit_text_galley(k.painter, "WWWW", kLabelFont, ellipsis + 0.5f);
  EXPECT_EQ(fit.galley->text, kEllipsisText);
}

TEST(KitTextGalley, BinarySearchEqualsTheLinearLongestPrefix) {
  testing::KitTextContext k;
  // The texts hold characters of one to four bytes, and one ends with an ellipsis of its own.
  const std::string_view texts[] = {
      "Envelope attack time in milliseconds",
      "日本語のテキストは文字で数えます",
      "Mixed 混合 text · with dots …",
      "ab",
      "\xf0\x9f\x8e\xb9 piano keys \xf0\x9f\x8e\xb9",
  };
  for (std::string_view text : texts) {
    const float full = kit_text_width(k.painter, text, kLabelFont);
    for (float fraction : {0.15f, 0.3f, 0.5f, 0.77f, 0.95f}) {
      const float max = full * fraction;
      const KitTextGalley fit = kit_text_galley(k.painter, text, kLabelFont, max);
      EXPECT_TRUE(valid_utf8(fit.galley->text)) << text;
      // A short text can fit through the tolerance alone: at a full width of 10, the fraction 0.95
      // gives 9.5, and 10 is within 9.5 + 0.5.
      if (!fit.shortened) {
        EXPECT_LE(full, max + 0.5f);
        continue;
      }
      EXPECT_EQ(fit.galley->text, linear_fit(k.painter, text, max)) << text << " at " << max;
      // Without the three bytes of the ellipsis, the rest must be an unchanged start of the text.
      EXPECT_TRUE(text.starts_with(
          std::string_view(fit.galley->text).substr(0, fit.galley->text.size() - 3)));
    }
  }
}

TEST(KitTextGalley, MultiByteCharactersAreNeverCut) {
  testing::KitTextContext k;
  const std::string text = "第三方声明和许可证";
  const float one = kit_text_width(k.painter, "第", kLabelFont);
  const float ellipsis = kit_text_width(k.painter, kEllipsisText, kLabelFont);
  // Room for two characters and the ellipsis. This counts on the characters being equally wide, so
  // that a third one would exceed the limit by far more than the tolerance.
  const KitTextGalley fit = kit_text_galley(k.painter, text, kLabelFont, one * 2 + ellipsis);
  EXPECT_TRUE(fit.shortened);
  EXPECT_EQ(fit.galley->text, "第三" + std::string(kEllipsisText));
}

TEST(KitPaintText, PaintsInTheGivenColourAndPlacesTheAnchor) {
  testing::KitTextContext k;
  const ui::Color32 colour = ui::Color32::from_premultiplied(10, 20, 30, 255);
  struct Case {
    KitAnchor anchor;
    float dx;  // of the width
    float dy;  // of the height
  };
  const Case cases[] = {
      {{KitAlign::Min, KitAlign::Min}, 0.0f, 0.0f},
      {{KitAlign::Center, KitAlign::Center}, 0.5f, 0.5f},
      {{KitAlign::Max, KitAlign::Max}, 1.0f, 1.0f},
      {{KitAlign::Max, KitAlign::Min}, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    // Drops the shape of the previous case, since the check below expects exactly one in the
    // layer.
    k.graphics.clear();
    const ui::Rect rect =
        kit_paint_centered_text(k.painter, {200.0f, 100.0f}, c.anchor, "Close", kLabelFont, colour);
    const ui::Vec2 size{rect.max.x - rect.min.x, rect.max.y - rect.min.y};
    EXPECT_GT(size.x, 0.0f);
    // The anchor point must lie at the given share of the rectangle. A text 40 wide that is
    // centred on 200 starts at 180, and 180 + 0.5 * 40 = 200; with Max it would start at 160.
    EXPECT_FLOAT_EQ(rect.min.x + c.dx * size.x, 200.0f);
    EXPECT_FLOAT_EQ(rect.min.y + c.dy * size.y, 100.0f);
    const auto* shapes = k.graphics.find(ui::LayerId::background());
    ASSERT_NE(shapes, nullptr);
    ASSERT_EQ(shapes->size(), 1u);
    const auto* text = std::get_if<ui::TextShape>(&shapes->front().shape);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->override_color, colour);
    EXPECT_FLOAT_EQ(text->pos.x, rect.min.x);
  }
  // The glyph quads take the given colour, not the layout's white.
  k.context.fonts().update_atlas();
  // The graphics still hold the shape of the last case, because they are cleared only at the start
  // of each round.
  const auto* text =
      std::get_if<ui::TextShape>(&k.graphics.find(ui::LayerId::background())->front().shape);
  const ui::Mesh mesh =
      ui::galley_mesh(*text->galley, text->pos, 1.0f, {}, &k.context.fonts(), text->override_color);
  ASSERT_FALSE(mesh.vertices.empty());
  for (const ui::Vertex& v : mesh.vertices) EXPECT_EQ(v.color, colour);
}

}  // namespace
}  // namespace veltrane::kit
