/*
 * Checks which source load_cjk_font takes its bytes from: files under the base folders come first,
 * then the built-in copy, then the system files. The search tests write two different fixture
 * fonts into a temporary tree and fill a CjkFontSearch by hand, so comparing the result with one
 * of the fonts tells which source won. An empty result means that no source was accepted. The last
 * test uses the default search instead and needs the system's CJK collection to be installed.
 */
#include "kit/ui/text/cjk_font.hpp"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>

#include "tests/ui_text/cjk_font_fixture.hpp"

namespace veltrane::kit {
namespace {

using testing::brotli_compress;
using testing::CjkFontTree;
using testing::read_fixture_font;

constexpr const char* kCompressedName = "NotoSansCJKsc-Regular.otf.br";
constexpr const char* kPlainName = "NotoSansCJKsc-Regular.otf";

struct CjkSearchFixture : ::testing::Test {
  std::vector<std::uint8_t> variable = read_fixture_font("fixture-variable.ttf");
  std::vector<std::uint8_t> fallback = read_fixture_font("fixture-fallback.ttf");
  // A missing fixture reads as empty, and an empty vector would equal the result of a failed
  // search. The size checks stop the test before that can pass for success.
  void SetUp() override {
    ASSERT_GT(variable.size(), 1000u);
    ASSERT_GT(fallback.size(), 1000u);
  }
};

TEST_F(CjkSearchFixture, AnUndecodableBrFallsToThePlainFileBesideIt) {
  CjkFontTree tree("bad-br");
  tree.write(std::string("base/fonts/") + kCompressedName, {'n', 'o', 't', ' ', 'b', 'r'});
  tree.write(std::string("base/fonts/") + kPlainName, variable);
  CjkFontSearch search;
  search.bases = {tree.root() / "base"};
  EXPECT_EQ(load_cjk_font(search), variable);

  // A .br that decompresses to something that is not a font is skipped too.
  tree.write(std::string("base/fonts/") + kCompressedName, brotli_compress({'O', 'T', 'T', 'O'}));
  EXPECT_EQ(load_cjk_font(search), variable);

  // A good .br wins over the plain file.
  tree.write(std::string("base/fonts/") + kCompressedName, brotli_compress(fallback));
  EXPECT_EQ(load_cjk_font(search), fallback);
}

TEST_F(CjkSearchFixture, SubFoldersAndBasesAreTriedInOrder) {
  CjkFontTree tree("order");
  tree.write(std::string("exe/fonts/") + kPlainName, fallback);
  tree.write(std::string("module/resources/fonts/") + kPlainName, variable);
  tree.write(std::string("module/fonts/") + kPlainName, fallback);
  CjkFontSearch search;
  // The repeated base must not change the outcome. `exe` comes last, so its fallback font must
  // lose to anything found under `module`.
  search.bases = {tree.root() / "module", tree.root() / "module", tree.root() / "exe"};
  // Both `resources/fonts` and `fonts` exist under `module`, with different fonts: the variable
  // one shows that `resources/fonts` is tried first.
  EXPECT_EQ(load_cjk_font(search), variable);
  tree.write(std::string("module/share/ostrim-software/fonts/") + kPlainName, fallback);
  // The new folder is preferred to both older ones, so the result flips to the fallback font
  // although they are still there.
  EXPECT_EQ(load_cjk_font(search), fallback);
  // A base that does not exist is passed over and the next one is tried.
  search.bases = {tree.root() / "nothing", tree.root() / "exe"};
  EXPECT_EQ(load_cjk_font(search), fallback);
}

TEST_F(CjkSearchFixture, TheFifthAncestorIsSearchedAndTheSixthIsNot) {
  CjkFontTree tree("ancestors");
  // Counted upwards from `base`, l5 is the first ancestor, l1 the fifth and l0 the sixth.
  const auto base = tree.folder("l0/l1/l2/l3/l4/l5/base");
  CjkFontSearch search;
  search.bases = {base};
  tree.write(std::string("l0/fonts/") + kPlainName, variable);  // sixth ancestor
  EXPECT_TRUE(load_cjk_font(search).empty());
  tree.write(std::string("l0/l1/Resources/fonts/") + kPlainName, fallback);  // fifth
  EXPECT_EQ(load_cjk_font(search), fallback);
}

TEST_F(CjkSearchFixture, OversizedInputAndOutputAreRefused) {
  CjkFontTree tree("caps");
  CjkFontSearch search;
  search.bases = {tree.root()};
  search.system_files = {tree.write("system/collection.ttc", fallback)};
  // The variable face is larger than the cap, the fallback face smaller.
  search.max_bytes = (variable.size() + fallback.size()) / 2;
  // The cap is the mean of the two sizes, so it separates them only if the variable face is the
  // larger. These checks guard that assumption should the fixtures change.
  ASSERT_LT(fallback.size(), search.max_bytes);
  ASSERT_GT(variable.size(), search.max_bytes);

  tree.write(std::string("fonts/") + kPlainName, variable);
  EXPECT_EQ(load_cjk_font(search), fallback);

  const auto compressed = brotli_compress(variable);
  // The compressed file is itself under the cap, so only its decompressed size can get it refused.
  ASSERT_LT(compressed.size(), search.max_bytes);
  tree.write(std::string("fonts/") + kCompressedName, compressed);
  EXPECT_EQ(load_cjk_font(search), fallback);

  // The same caps hold for the built-in copy.
  search.system_files.clear();
  search.built_in = compressed;
  EXPECT_TRUE(load_cjk_font(search).empty());
}

TEST_F(CjkSearchFixture, ASmallBombDoesNotExpandPastTheDefaultCap) {
  CjkFontTree tree("bomb");
  // 64 MiB plus 4096 bytes of zeros, which compress to very little. The tag written at the start
  // makes the data begin like an OpenType font, so its first four bytes give no reason to skip it.
  std::vector<std::uint8_t> huge((std::size_t{64} << 20) + 4096, 0);
  std::memcpy(huge.data(), "OTTO", 4);
  const auto bomb = brotli_compress(huge, 1);
  huge = {};
  ASSERT_LT(bomb.size(), std::size_t{1} << 20);
  tree.write(std::string("fonts/") + kCompressedName, bomb);
  tree.write(std::string("fonts/") + kPlainName, variable);
  // `max_bytes` is left alone here, so that the default cap is the one tested.
  CjkFontSearch search;
  search.bases = {tree.root()};
  EXPECT_EQ(load_cjk_font(search), variable);
}

TEST_F(CjkSearchFixture, WithoutFilesTheBuiltInCopyThenTheSystemCollection) {
  CjkFontTree tree("fallbacks");
  const auto compressed = brotli_compress(variable);
  CjkFontSearch search;
  search.bases = {tree.root()};
  // The first system file does not exist and must be skipped in favour of the second.
  search.system_files = {tree.root() / "missing.ttc", tree.write("share/system.ttc", fallback)};
  search.built_in = compressed;
  EXPECT_EQ(load_cjk_font(search), variable);
  search.built_in = {};
  EXPECT_EQ(load_cjk_font(search), fallback);
  search.system_files.clear();
  EXPECT_TRUE(load_cjk_font(search).empty());
}

TEST(CjkFontData, DebiansCollectionYieldsTheSimplifiedChineseMember) {
  const auto search = default_cjk_font_search();
  ASSERT_FALSE(search.system_files.empty());
  // The tests do not link the built-in copy: the process finds the system's.
  EXPECT_TRUE(search.built_in.empty());
  const FontBytes& bytes = kit_cjk_font_data();
  ASSERT_TRUE(bytes);
  ASSERT_GE(bytes->size(), 12u);
  EXPECT_EQ(std::memcmp(bytes->data(), "ttcf", 4), 0);
  // A second call returns the same object, so references to the data can be kept.
  EXPECT_EQ(&kit_cjk_font_data(), &bytes);

  const long index = cjk_font_face_index(*bytes);
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  // FreeType does not copy a memory font: the bytes must outlive the face.
  ASSERT_EQ(
      FT_New_Memory_Face(library, bytes->data(), static_cast<FT_Long>(bytes->size()), index, &face),
      0);
  EXPECT_STREQ(face->family_name, "Noto Sans CJK SC");
  EXPECT_NE(FT_Get_Char_Index(face, U'确'), 0u);
  // The face goes first, because closing the library frees the faces still open in it.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  // A plain font file has a single face, so its index is 0.
  EXPECT_EQ(cjk_font_face_index(read_fixture_font("fixture-variable.ttf")), 0);
}

}  // namespace
}  // namespace veltrane::kit
