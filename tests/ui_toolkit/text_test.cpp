// Text layout over the built-in face: wrapping, row limits, UTF-8 and the
// agreement between measured size and painted glyphs.
#include "kit/ui/toolkit/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::ui {
namespace {

// One character per glyph, with '?' for anything outside ASCII, so the string's length is the
// row's glyph count. The bounds-checked at() throws on a missing row.
std::string row_text(const Galley& g, std::size_t r) {
  std::string out;
  for (const Glyph& glyph : g.rows.at(r).glyphs) {
    out += glyph.chr < 0x80 ? static_cast<char>(glyph.chr) : '?';
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so fonts starts with no galleys or glyphs left
// over from another test.
struct TextFixture : ::testing::Test {
  Fonts fonts;
  FontId font{13.0f, "proportional"};
  // Wrap widths below are multiples of this advance, so the expected rows do not depend on the
  // face's real size. That works because the face is monospaced.
  float advance() const { return fonts.glyph(U'a', font.size).advance; }
  std::shared_ptr<const Galley> lay(std::string_view text, TextLayout layout) {
    return layout_text(fonts, text, font, Color32::white(), layout);
  }
};

TEST_F(TextFixture, WordWrapAgainstBreakAnywhere) {
  ASSERT_GT(advance(), 0.0f);
  struct Case {
    std::string_view text;
    float columns;  // wrap width in advances of 'a'
    bool anywhere;
    std::vector<std::string> rows;
  };
  // At 7.5 advances seven glyphs fit. Breaking anywhere fills the row with "hello w", while word
  // wrap goes back to the last space and leaves that space on the upper row. The 4.0 case shows
  // that a row exactly as wide as the limit still fits. A newline ends its row without leaving a
  // glyph, and repeated spaces are kept.
  const Case cases[] = {
      {"hello world", 7.5f, false, {"hello ", "world"}},
      {"hello world", 7.5f, true, {"hello w", "orld"}},
      {"abcdefghij", 4.0f, false, {"abcd", "efgh", "ij"}},  // no space: broken anywhere
      {"one\ntwo", 100.0f, false, {"one", "two"}},
      {"a  b", 100.0f, false, {"a  b"}},
  };
  for (const Case& c : cases) {
    TextLayout layout;
    layout.wrap_width = c.columns * advance();
    layout.break_anywhere = c.anywhere;
    const auto g = lay(c.text, layout);
    // Has to stop the test on a mismatch, because the loop below indexes the galley by the
    // expected row count.
    ASSERT_EQ(g->rows.size(), c.rows.size()) << c.text;
    for (std::size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(row_text(*g, r), c.rows[r]) << c.text;
    for (const Row& row : g->rows) EXPECT_LE(row.rect.width(), layout.wrap_width) << c.text;
  }
}

TEST_F(TextFixture, RowLimitEndsWithTheOverflowCharacter) {
  TextLayout layout;
  layout.wrap_width = 5.0f * advance();
  layout.max_rows = 2;
  // "bbbb " already fills all five columns of the second row, so the mark has to take the place of
  // at least one glyph for the width check below to hold.
  layout.overflow_character = U'~';
  const auto g = lay("aaaa bbbb cccc dddd", layout);
  ASSERT_EQ(g->rows.size(), 2u);
  EXPECT_TRUE(g->elided);
  EXPECT_EQ(row_text(*g, 0), "aaaa ");
  EXPECT_EQ(row_text(*g, 1).back(), '~');
  EXPECT_LE(g->rows[1].rect.width(), layout.wrap_width);

  // With no overflow character the last row keeps its own five glyphs, and the rest of the text is
  // simply cut.
  layout.overflow_character.reset();
  const auto plain = lay("aaaa bbbb cccc dddd", layout);
  EXPECT_EQ(row_text(*plain, 1), "bbbb ");
  // Fits: no overflow mark.
  layout.max_rows = 10;
  // The text wraps into two rows of the ten allowed: elided tells of dropped text, not of
  // wrapping.
  EXPECT_FALSE(lay("aaaa bbbb", layout)->elided);
}

TEST_F(TextFixture, EmptyTextIsOneEmptyRow) {
  const auto g = lay("", {});
  ASSERT_EQ(g->rows.size(), 1u);
  EXPECT_TRUE(g->rows[0].glyphs.empty());
  EXPECT_EQ(g->size.x, 0.0f);
  EXPECT_TRUE(galley_mesh(*g, {0, 0}, 1.0f, {}).vertices.empty());
}

TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
  struct Case {
    std::string text;
    std::vector<std::pair<char32_t, std::size_t>> expected;
  };
  // Each pair is a character and the byte offset where it starts. A bad sequence gives one
  // replacement per byte, and decoding resumes at the next byte: the cut two-byte input yields
  // offsets 0 and 1. The last literal is split because 'a' is a hex digit and would otherwise join
  // the \xff escape.
  const Case cases[] = {
      {"a\xc3\xa9", {{U'a', 0}, {U'\u00e9', 1}}},
      {"\xe4\xb8\xad\xe6\x96\x87", {{U'\u4e2d', 0}, {U'\u6587', 3}}},
      {"\xf0\x9f\x8e\xb9", {{U'\U0001f3b9', 0}}},
      {"\xe4\xb8", {{U'\ufffd', 0}, {U'\ufffd', 1}}},                      // cut sequence
      {"\xc0\xaf", {{U'\ufffd', 0}, {U'\ufffd', 1}}},                      // overlong
      {"\xed\xa0\x80", {{U'\ufffd', 0}, {U'\ufffd', 1}, {U'\ufffd', 2}}},  // surrogate
      {"\xff"
       "a",
       {{U'\ufffd', 0}, {U'a', 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_utf8(c.text), c.expected);
}

TEST_F(TextFixture, MultiByteTextWrapsOnlyBetweenCharacters) {
  // Four characters of three bytes and two of two bytes: 16 bytes, with characters starting at 0,
  // 3, 6, 9, 12 and 14.
  const std::string text = "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\xc3\xa9\xc3\xa9";
  TextLayout layout;
  layout.wrap_width = 1.5f * advance();
  layout.break_anywhere = true;
  const auto g = lay(text, layout);
  std::size_t glyphs = 0;
  for (const Row& row : g->rows) {
    for (const Glyph& glyph : row.glyphs) {
      // UTF-8 continuation bytes have 10 as their top two bits, so masking one with 0xc0 gives
      // 0x80. A glyph must point at the first byte of its character.
      EXPECT_NE(static_cast<unsigned char>(text[glyph.byte_index]) & 0xc0, 0x80u);
      ++glyphs;
    }
  }
  // One glyph per character: a wrap neither drops nor repeats any.
  EXPECT_EQ(glyphs, 6u);
}

TEST_F(TextFixture, MeasuredWidthMatchesPaintedGlyphs) {
  const auto g = lay("Veltrane synth", {});
  ASSERT_EQ(g->rows.size(), 1u);
  const Glyph& last = g->rows[0].glyphs.back();
  EXPECT_FLOAT_EQ(g->size.x, last.pos.x + last.advance);
  EXPECT_FLOAT_EQ(g->size.x, 14.0f * advance());  // the built-in face is monospaced
  // The bounds below count from 10.0 rather than 10.3, which leaves room for the origin to be
  // moved to a whole pixel.
  const Mesh m = galley_mesh(*g, {10.3f, 20.0f}, 1.0f, {});
  ASSERT_TRUE(m.is_valid());
  for (const Vertex& v : m.vertices) {
    EXPECT_GE(v.pos.x, 10.0f);
    EXPECT_LE(v.pos.x, 10.0f + g->size.x);
    EXPECT_EQ(v.color, Color32::white());
  }
  // Scaled sizes keep the same proportions.
  const auto big = layout_text(fonts, "Veltrane synth", {26.0f, "proportional"}, Color32::white());
  EXPECT_FLOAT_EQ(big->size.x, 2.0f * g->size.x);
}

// A text laid out again as it was is the galley laid out before; a text
// that differs in any one of what it is laid out from is laid out anew, as a
// fonts object that never laid it out lays it out.
TEST_F(TextFixture, ATextLaidOutAgainAsItWasIsTheSameGalley) {
  // The member defaults describe case 0, so every other case sets only what makes it differ. Cases
  // 6 to 8 also set the wrap width, since a row limit, an overflow character or a break rule has
  // no effect on text that stays on one row.
  struct Case {
    std::string name;
    std::string text = "Veltrane monitor";
    FontId font{14.0f, "proportional"};
    Color32 color = Color32::white();
    TextLayout layout;
  };
  std::vector<Case> cases(10);
  cases[1].name = "another text";
  // Same length and only the last letter changed, so the text itself has to be compared.
  cases[1].text = "Veltrane monitoR";
  cases[2].name = "another size";
  cases[2].font.size = 15.0f;
  cases[3].name = "another family";
  cases[3].font.family = "monospace";
  cases[4].name = "another colour";
  cases[4].color = Color32::opaque(200, 10, 10);
  cases[5].name = "a wrap width";
  cases[5].layout.wrap_width = 60.0f;
  cases[6].name = "a row limit";
  cases[6].layout.wrap_width = 60.0f;
  cases[6].layout.max_rows = 1;
  cases[7].name = "another overflow character";
  cases[7].layout.wrap_width = 60.0f;
  cases[7].layout.max_rows = 1;
  cases[7].layout.overflow_character = U'~';
  cases[8].name = "breaking anywhere";
  cases[8].layout.wrap_width = 60.0f;
  cases[8].layout.break_anywhere = true;
  cases[9].name = "another scale";
  cases[9].layout.pixels_per_point = 2.0f;
  cases[0].name = "the first";
  // Compares galleys by content, where the checks further down compare pointers. The row and glyph
  // counts are compared first, which keeps the indexing in range.
  const auto same = [](const Galley& a, const Galley& b) {
    if (a.text != b.text || !(a.color == b.color) || a.size.x != b.size.x || a.size.y != b.size.y ||
        a.elided != b.elided || a.rows.size() != b.rows.size()) {
      return false;
    }
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
      if (a.rows[r].glyphs.size() != b.rows[r].glyphs.size()) return false;
      for (std::size_t g = 0; g < a.rows[r].glyphs.size(); ++g) {
        const Glyph& x = a.rows[r].glyphs[g];
        const Glyph& y = b.rows[r].glyphs[g];
        if (x.chr != y.chr || x.pos.x != y.pos.x || x.pos.y != y.pos.y || !(x.quad == y.quad)) {
          return false;
        }
      }
    }
    return true;
  };
  // Holding every galley keeps its address from being reused, so equal pointers can only mean the
  // same object.
  std::vector<std::shared_ptr<const Galley>> first;
  for (const Case& c : cases) {
    first.push_back(layout_text(fonts, c.text, c.font, c.color, c.layout));
    Fonts fresh;
    EXPECT_TRUE(same(*first.back(), *layout_text(fresh, c.text, c.font, c.color, c.layout)))
        << c.name;
  }
  // A separate loop, so each case is asked for again only after all ten were laid out: a later
  // variant must not have replaced an earlier one.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(layout_text(fonts, c.text, c.font, c.color, c.layout), first[i]) << c.name;
  }
  // The glyphs join the atlas: galleys that read the old one are laid out anew.
  ASSERT_TRUE(fonts.update_atlas());
  const std::shared_ptr<const Galley> built =
      layout_text(fonts, cases[0].text, cases[0].font, cases[0].color, cases[0].layout);
  EXPECT_NE(built, first[0]);
  EXPECT_TRUE(same(*built, *first[0]));
  // An atlas update keeps what was asked for since the one before; the next
  // drops what was not asked for again.
  EXPECT_FALSE(fonts.update_atlas());
  // The default layout equals that of case 0, so this finds the same galley and also counts as a
  // request since the last update.
  EXPECT_EQ(layout_text(fonts, cases[0].text, cases[0].font, cases[0].color), built);
  // The first update keeps the galley because of the request just above. Nothing asks for it
  // before the second, which drops it.
  fonts.update_atlas();
  fonts.update_atlas();
  EXPECT_NE(layout_text(fonts, cases[0].text, cases[0].font, cases[0].color), built);
}

}  // namespace
}  // namespace veltrane::ui
