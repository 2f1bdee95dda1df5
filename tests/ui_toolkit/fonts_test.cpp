// Faces and families: the signature check, variation coordinates, lookup
// through a family, sizes scaled from baked ones, and glyphs missing in one
// frame reaching the atlas before the next.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/internal_error.hpp"
#include "fixture.hpp"
#include "kit/ui/toolkit/style.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::ui {
namespace {

// A file that cannot be opened leaves the stream empty, so the result is an empty vector and not
// an error. FontFace::from_bytes refuses empty data, so a wrong path shows up as a failed parse in
// the caller.
std::shared_ptr<const std::vector<std::uint8_t>> read_fixture(const std::string& name) {
  std::ifstream file(std::string(VT_FONT_FIXTURES) + "/" + name, std::ios::binary);
  return std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(file),
                                                           std::istreambuf_iterator<char>());
}

FontFace fixture_face(const std::string& name, std::vector<FontVariation> variations = {}) {
  auto face = FontFace::from_bytes(read_fixture(name), std::move(variations));
  EXPECT_TRUE(face.has_value()) << name;
  return std::move(*face);
}

// Measures without an atlas update, because layout takes its advances from the face and not from
// drawn texels. The colour has no bearing on the width.
float width(const Fonts& fonts, std::string_view text, const FontId& font) {
  return layout_text(fonts, text, font, Color32::white())->size.x;
}

TEST(FontFaces, OnlyFontSignaturesAreAccepted) {
  // Pads the head with zeros up to the size: "OTTO" with 11 becomes the four letters and seven
  // zero bytes. A size below the head's length would cut the head instead.
  auto bytes = [](std::string_view head, std::size_t size) {
    std::vector<std::uint8_t> out(head.begin(), head.end());
    out.resize(size, 0);
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(out));
  };
  struct Case {
    std::string_view head;
    std::size_t size;
    bool accepted;
  };
  // The first head needs its explicit length, since it starts with a zero byte and would otherwise
  // be read as an empty string. The "OTTO" rows at 12 and 11 bytes pin the smallest accepted
  // length from both sides.
  const Case cases[] = {
      {std::string_view("\x00\x01\x00\x00", 4), 12, true},
      {"OTTO", 12, true},
      {"true", 12, true},
      {"ttcf", 12, true},
      {"OTTO", 11, false},  // too short
      {"wOF2", 64, false},  // a web font, not one of the four
      {"", 0, false},
  };
  for (const Case& c : cases) {
    auto face = FontFace::from_bytes(bytes(c.head, c.size));
    EXPECT_EQ(face.has_value(), c.accepted) << c.head << " " << c.size;
    if (!face) {
      EXPECT_FALSE(face.error().empty());
    }
  }
  // The wording is pinned here, while the loop above only asks that a refusal carries some text.
  EXPECT_EQ(FontFace::from_bytes(bytes("wOF2", 64)).error(),
            "font data has no TrueType, OpenType or collection signature");
}

TEST(FontFaces, AMalformedAxisTagIsAProgrammingError) {
  // Spaces may pad the end of a tag, as in "ab  ", but may not stand before another character, as
  // in "X Y ".
  for (std::string_view tag : {"wght", "opsz", "ab  ", "X Y "}) {
    EXPECT_EQ(is_valid_variation_tag(tag), std::string_view(tag) != "X Y ") << tag;
  }
  // These fail on length (three and five characters), a leading space, a tab and a delete
  // character. The last literal is split in two because a, b and c are hex digits and would
  // otherwise be taken into the \x7f escape.
  for (std::string_view tag : {"wgh", "wghtx", " wgh", "w\tgh",
                               "\x7f"
                               "abc"}) {
    EXPECT_FALSE(is_valid_variation_tag(tag)) << tag;
  }
  // The tag is checked even though the font itself is good, and the failure is thrown instead of
  // coming back in the result as bad font data does. A caller that only looks at the returned
  // error will not see it.
  try {
    (void)FontFace::from_bytes(read_fixture("fixture-variable.ttf"), {{"wg", 400.0f}});
    FAIL() << "a malformed tag was taken";
  } catch (const base::InternalError& error) {
    EXPECT_EQ(error.text(), "Invalid variation axis tag");
  }
}

TEST(FontFaces, HeavierWeightLaysOutWider) {
  Fonts fonts;
  // Each weight is registered in a family of its own, so the family in a FontId picks the weight
  // to be measured.
  ASSERT_TRUE(fonts.add_face("regular", fixture_face("fixture-variable.ttf", {{"wght", 400}}),
                             {{"regular", FontPriority::First}}));
  ASSERT_TRUE(fonts.add_face("semibold", fixture_face("fixture-variable.ttf", {{"wght", 600}}),
                             {{"semibold", FontPriority::First}}));
  const std::string text = "Veltrane modular synthesizer";
  const float regular = width(fonts, text, {14.0f, "regular"});
  const float semibold = width(fonts, text, {14.0f, "semibold"});
  EXPECT_GT(regular, 100.0f);
  // The margin asks for more than rounding noise: if the regular text is 200 wide, the semibold
  // must pass 204. The floor of 100 above rules out a comparison of two empty layouts.
  EXPECT_GT(semibold, regular * 1.02f);
  // Out-of-range coordinates are clamped to the axis.
  ASSERT_TRUE(fonts.add_face("heavy", fixture_face("fixture-variable.ttf", {{"wght", 5000}}),
                             {{"heavy", FontPriority::First}}));
  // The fixture's weight axis is taken to end at 700, so a request for 5000 has to measure the
  // same as one for 700.
  ASSERT_TRUE(fonts.add_face("bold", fixture_face("fixture-variable.ttf", {{"wght", 700}}),
                             {{"bold", FontPriority::First}}));
  EXPECT_FLOAT_EQ(width(fonts, text, {14.0f, "heavy"}), width(fonts, text, {14.0f, "bold"}));
}

TEST(FontFaces, AnySizeScalesFromTheBakedOnes) {
  Fonts fonts;
  ASSERT_TRUE(fonts.add_face("inter", fixture_face("fixture-variable.ttf"),
                             {{"proportional", FontPriority::First}}));
  const std::string text = "Filter cutoff 440 Hz";
  // Width divided by size should be the same number at any size. If it is 8 here, text at 200
  // points may differ from 1600 by no more than 3.2.
  const float per_point = width(fonts, text, {13.0f, "proportional"}) / 13.0f;
  for (float size : {7.0f, 11.5f, 14.5f, 40.0f, 200.0f}) {
    EXPECT_NEAR(width(fonts, text, {size, "proportional"}) / size, per_point, per_point * 2e-3f)
        << size;
    const Fonts::GlyphInfo h = fonts.glyph(U'H', {size, "proportional"});
    // Heights get a much looser, absolute bound than widths: 0.08 of the size, which is 0.56
    // points at size 7.
    EXPECT_NEAR(h.quad.height() / size,
                fonts.glyph(U'H', {13.0f, "proportional"}).quad.height() / 13.0f, 0.08f)
        << size;
  }
  // Sizes that cannot draw lay out nothing.
  for (float size : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    // NaN is listed apart from zero and negatives because it fails every ordered comparison, so a
    // check for size <= 0 alone would let it through.
    EXPECT_EQ(width(fonts, text, {size, "proportional"}), 0.0f);
  }
}

TEST(FontFamilies, AGlyphMissingFromTheFirstFaceComesFromTheNext) {
  Fonts fonts;
  // The fallback is registered first but with the lowest place, so the order checked below can
  // only come from the priorities and not from the order of the calls.
  ASSERT_TRUE(fonts.add_face("fallback", fixture_face("fixture-fallback.ttf"),
                             {{"mixed", FontPriority::Last}}));
  ASSERT_TRUE(fonts.add_face("inter", fixture_face("fixture-variable.ttf"),
                             {{"mixed", FontPriority::First}}));
  EXPECT_EQ(fonts.family("mixed"), (std::vector<std::string>{"inter", "fallback"}));
  const FontId mixed{16.0f, "mixed"};
  // The face is chosen for each character: inter is asked first and supplies 'a', while the alpha
  // and the arrow, which it lacks, come from the fallback face in the same family.
  EXPECT_EQ(fonts.glyph(U'a', mixed).face, "inter");
  EXPECT_EQ(fonts.glyph(U'\u03b1', mixed).face, "fallback");
  EXPECT_EQ(fonts.glyph(U'\u2192', mixed).face, "fallback");
  // No face has it: the first face's box, which still advances.
  const Fonts::GlyphInfo none = fonts.glyph(U'\u4e2d', mixed);
  EXPECT_EQ(none.face, "inter");
  EXPECT_GT(none.advance, 0.0f);

  // Registering a name again replaces the face and its places.
  ASSERT_TRUE(fonts.add_face("fallback", fixture_face("fixture-fallback.ttf"),
                             {{"mixed", FontPriority::First}}));
  // The face moves from last to first and is listed once, so its old place was dropped. Being
  // first does not make it supply glyphs it lacks, as the next check shows.
  EXPECT_EQ(fonts.family("mixed"), (std::vector<std::string>{"fallback", "inter"}));
  EXPECT_EQ(fonts.glyph(U'a', mixed).face, "inter");  // the fallback face has no 'a'
}

TEST(FontFamilies, AFaceFreeTypeCannotOpenIsNotRegistered) {
  Fonts fonts;
  // The signature is good and the rest is filler, so from_bytes accepts it, as it looks no deeper
  // than the head. The failure comes only in add_face, where the font is really opened.
  std::vector<std::uint8_t> junk = {'O', 'T', 'T', 'O'};
  junk.resize(64, 0xab);
  auto face = FontFace::from_bytes(std::make_shared<const std::vector<std::uint8_t>>(junk));
  ASSERT_TRUE(face.has_value());
  auto added = fonts.add_face("broken", std::move(*face), {{"broken-family", FontPriority::First}});
  ASSERT_FALSE(added.has_value());
  EXPECT_NE(added.error().find("broken"), std::string::npos);
  // A failed add must leave nothing behind. A family that listed the broken face would send later
  // lookups to a face that does not exist.
  EXPECT_TRUE(fonts.family("broken-family").empty());
  // Text in the family that never formed falls back to the proportional one.
  EXPECT_FLOAT_EQ(width(fonts, "Veltrane", {13.0f, "broken-family"}),
                  width(fonts, "Veltrane", {13.0f, "proportional"}));
  // With no face added successfully, the proportional family still holds the built-in one, which
  // is what the widths above were measured with.
  EXPECT_EQ(fonts.family("proportional"),
            (std::vector<std::string>{std::string(Fonts::kBuiltInFace)}));
}

TEST(FontAtlas, GlyphsMissingInAFrameAreAddedBeforeTheNext) {
  Fonts fonts;
  ASSERT_TRUE(fonts.add_face("inter", fixture_face("fixture-variable.ttf"),
                             {{"proportional", FontPriority::First}}));
  ASSERT_TRUE(fonts.add_face("fallback", fixture_face("fixture-fallback.ttf"),
                             {{"proportional", FontPriority::Last}}));
  (void)layout_text(fonts, "Gain", {18.0f, "proportional"}, Color32::white());
  // The return value tells whether the atlas changed. This first update clears the queue, so that
  // what is pending later can only come from the new letter.
  EXPECT_TRUE(fonts.update_atlas());
  const std::uint64_t before = fonts.atlas_generation();
  EXPECT_FALSE(fonts.has_pending_glyphs());

  // The Greek letter is new: measured at once, drawn after the next build.
  const auto galley =
      layout_text(fonts, "Gain \xce\xbc", {18.0f, "proportional"}, Color32::white());
  EXPECT_TRUE(fonts.has_pending_glyphs());
  const Mesh now = galley_mesh(*galley, {0, 0}, 1.0f, {}, &fonts);
  // A drawn glyph takes four vertices, so "Gain" gives 16. The space has nothing to draw, and the
  // Greek letter is left out until it has a place in the atlas.
  EXPECT_EQ(now.vertices.size(), 4u * 4u);  // "Gain" only

  ASSERT_TRUE(fonts.update_atlas());
  EXPECT_FALSE(fonts.has_pending_glyphs());
  EXPECT_GT(fonts.atlas_generation(), before);
  EXPECT_FALSE(fonts.update_atlas());  // nothing new
  // The mesh is made from the same galley as before, with no new layout. The galley keeps slots
  // and the texture position is looked up when the mesh is built, so the letter now adds its four
  // vertices, 20 in all.
  const Mesh next = galley_mesh(*galley, {0, 0}, 1.0f, {}, &fonts);
  ASSERT_TRUE(next.is_valid());
  EXPECT_EQ(next.vertices.size(), 5u * 4u);

  // The atlas holds the glyph's coverage where its uv point.
  const TextureDelta atlas = fonts.atlas_delta();
  // The Greek letter is the last character of the text, hence the last glyph of the only row.
  const Glyph& mu = galley->rows[0].glyphs.back();
  const Rect uv = fonts.slot_uv(mu.atlas_slot);
  int covered = 0;
  // Texture coordinates are fractions of the atlas side: 0.25 in an atlas 512 wide is column 128.
  const int x0 = static_cast<int>(uv.min.x * static_cast<float>(atlas.width));
  const int x1 = static_cast<int>(uv.max.x * static_cast<float>(atlas.width));
  const int y0 = static_cast<int>(uv.min.y * static_cast<float>(atlas.height));
  const int y1 = static_cast<int>(uv.max.y * static_cast<float>(atlas.height));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      // A texel has four bytes with alpha last. In an atlas 512 wide, row 2 and column 3 is texel
      // 1027, whose alpha is byte 4111.
      covered += atlas.rgba[(static_cast<std::size_t>(y) * atlas.width + x) * 4 + 3] > 128;
    }
  }
  EXPECT_GT(covered, 10);
}

TEST(FontAtlas, AFacesGlyphSetIsBakedWithItsFirstGlyphAtASize) {
  Fonts fonts;
  GlyphSet set;
  // Both ends of a range are included, as the lookup of U+2191 below relies on. The characters of
  // the sample text are added to the ranges.
  set.ranges = {{0x2190, 0x2191}};
  set.sample_text = "\xce\xb1\xce\xb2";  // alpha, beta
  auto face = FontFace::from_bytes(read_fixture("fixture-fallback.ttf"), {}, set);
  ASSERT_TRUE(face.has_value());
  ASSERT_TRUE(fonts.add_face("greek", std::move(*face), {{"greek", FontPriority::First}}));
  const FontId greek{24.0f, "greek"};
  (void)fonts.glyph(U'\u03a9', greek);
  // Only the omega was asked for, and it is not in the set. That one request at 24 points is
  // enough to bring in the whole set with it.
  ASSERT_TRUE(fonts.update_atlas());
  for (char32_t c : {U'\u03b1', U'\u03b2', U'\u2190', U'\u2191'}) {
    // A texture rectangle of zero width marks a glyph that has been measured but has no place in
    // the atlas yet.
    EXPECT_GT(fonts.glyph(c, greek).uv.width(), 0.0f) << static_cast<unsigned>(c);
  }
  EXPECT_FALSE(fonts.has_pending_glyphs());
  // Not in the set: laid out first, drawn after the next update.
  EXPECT_EQ(fonts.glyph(U'\u2192', greek).uv.width(), 0.0f);
  EXPECT_TRUE(fonts.has_pending_glyphs());
}

TEST(FontAtlas, TheStyleDecidesHowCoverageBecomesAlpha) {
  Fonts fonts;
  ASSERT_TRUE(fonts.add_face("inter", fixture_face("fixture-variable.ttf"),
                             {{"proportional", FontPriority::First}}));
  const Fonts::GlyphInfo a = fonts.glyph(U'a', {16.0f, "proportional"});
  // The update comes first so that a changed table has taken effect before the texels are read.
  // The slot taken earlier is used for both readings, so it has to stay valid when the atlas is
  // built again.
  auto alphas = [&] {
    fonts.update_atlas();
    const TextureDelta atlas = fonts.atlas_delta();
    const Rect uv = fonts.slot_uv(a.slot);
    std::vector<int> out;
    for (int y = static_cast<int>(uv.min.y * atlas.height); y < uv.max.y * atlas.height; ++y) {
      for (int x = static_cast<int>(uv.min.x * atlas.width); x < uv.max.x * atlas.width; ++x) {
        out.push_back(atlas.rgba[(static_cast<std::size_t>(y) * atlas.width + x) * 4 + 3]);
      }
    }
    return out;
  };
  const std::vector<int> linear = alphas();
  TextRendering rendering;
  rendering.alpha_from_coverage = AlphaFromCoverage::TwoCoverageMinusCoverageSq;
  const auto table = rendering.alpha_table();
  fonts.set_alpha_from_coverage(table);
  // A new table alone makes work for the next update, with no new glyph asked for, because the
  // alpha already stored was made with the old one.
  EXPECT_TRUE(fonts.has_pending_glyphs());
  const std::vector<int> boosted = alphas();
  ASSERT_EQ(linear.size(), boosted.size());
  int raised = 0;
  for (std::size_t i = 0; i < linear.size(); ++i) {
    // The first reading serves as the raw coverage, so this holds only while the starting table
    // leaves values unchanged. Each boosted texel must then be the table's entry for its linear
    // value.
    EXPECT_EQ(boosted[i], table[static_cast<std::size_t>(linear[i])]);
    raised += boosted[i] > linear[i];
  }
  EXPECT_GT(raised, 0);
  rendering.alpha_from_coverage = AlphaFromCoverage::Gamma;
  rendering.gamma = 2.0f;
  // With a gamma of 2, 128 becomes (128 / 255)² × 255, about 64.25, stored as 64. Full coverage
  // stays at 255.
  EXPECT_EQ(rendering.alpha_table()[128], 64);
  EXPECT_EQ(rendering.alpha_table()[255], 255);
}

TEST(FontAtlas, PastItsLargestSizeGlyphsDrawAsTheFallbackBoxWithOneWarning) {
  Fonts fonts;
  // The limit is set before any glyph is asked for, and is small enough that the printable ASCII
  // characters at 96 points cannot all fit.
  fonts.limit_atlas_side(512);
  ASSERT_TRUE(fonts.add_face("inter", fixture_face("fixture-variable.ttf"),
                             {{"proportional", FontPriority::First}}));
  const FontId huge{96.0f, "proportional"};
  ::testing::internal::CaptureStderr();
  (void)layout_text(fonts, "A", huge, Color32::white());  // bakes all of ASCII at 96 pixels
  fonts.update_atlas();
  (void)layout_text(fonts, "\xce\xa9", {96.0f, "monospace"}, Color32::white());
  fonts.update_atlas();
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  // Equal first and last positions mean the text occurs at most once, but they are also equal when
  // it is absent. The next check rules that out, leaving exactly one warning for the two overfull
  // updates.
  EXPECT_EQ(warnings.find("atlas is full"), warnings.rfind("atlas is full"));
  EXPECT_NE(warnings.find("atlas is full"), std::string::npos);

  const TextureDelta atlas = fonts.atlas_delta();
  EXPECT_LE(atlas.width, 512);
  EXPECT_LE(atlas.height, 512);
  // A character that no face has resolves to the fallback box, which gives the slot to compare the
  // others with.
  const std::uint32_t box = fonts.glyph(U'\u4e2d', huge).slot;  // no face has it
  ASSERT_GT(fonts.slot_uv(box).width(), 0.0f);
  int boxes = 0;
  for (char32_t c = U'!'; c <= U'~'; ++c) {
    const Fonts::GlyphInfo info = fonts.glyph(c, huge);
    EXPECT_GT(fonts.slot_uv(info.slot).width(), 0.0f) << static_cast<char>(c);
    boxes += info.slot == box;
  }
  // The loop covers 94 characters. The bounds ask for a mix: some were placed before the space ran
  // out, and more than ten share the box's slot.
  EXPECT_GT(boxes, 10);
  EXPECT_LT(boxes, 94);
}

TEST(FontAtlas, AFrameWithNewGlyphsRepaintsAndUploadsTheAtlas) {
  testing::Runner runner;
  Fonts& fonts = runner.context.fonts();
  ASSERT_TRUE(fonts.add_face("inter", fixture_face("fixture-variable.ttf"),
                             {{"proportional", FontPriority::First}}));
  auto body = [](std::string text) {
    // The text is captured by value because the returned body runs after this factory's parameter
    // is gone.
    return [text](Context& ctx) {
      Painter painter(ctx.graphics(), LayerId::foreground(), ctx.screen_rect());
      painter.galley({10, 10},
                     layout_text(ctx.fonts(), text, {20.0f, "proportional"}, Color32::white()));
    };
  };
  const FrameOutput first = runner.frame({}, body("Resonance"));
  // The glyphs are new in this frame and cannot be drawn yet, so the context has to ask for
  // another frame itself. Without that the text would stay missing until some input arrived.
  EXPECT_TRUE(first.repaint_after.has_value());
  EXPECT_EQ(first.textures.set.size(), 1u);  // the atlas as it starts
  const FrameOutput second = runner.frame({}, body("Resonance"));
  ASSERT_EQ(second.textures.set.size(), 1u);
  EXPECT_GT(second.textures.set[0].width, 0);
  const FrameOutput third = runner.frame({}, body("Resonance"));
  // The same text brings no new glyphs, so the atlas is not sent again.
  EXPECT_TRUE(third.textures.set.empty());
}

}  // namespace
}  // namespace veltrane::ui
