/*
 * Checks the JSON text that stores a language and an appearance, together with the parsers for
 * each single value. Decoding goes through stages, and the first to fail gives the error: size,
 * JSON form, version, then the two values. Language codes are read loosely, with case, surrounding
 * space and many subtags ignored, while an appearance must match exactly.
 */
#include "engine/files/stored_preferences.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::engine {
namespace {

using Error = StoredPreferencesError;

TEST(StoredPreferencesTest, EveryEncodedPairReadsBack) {
  for (PreferredLanguage language :
       {PreferredLanguage::English, PreferredLanguage::SimplifiedChinese}) {
    for (Appearance appearance : {Appearance::System, Appearance::Light, Appearance::Dark}) {
      auto text = encode_stored_preferences(language, appearance);
      ASSERT_TRUE(text);
      auto read = decode_stored_preferences(*text);
      ASSERT_TRUE(read) << *text;
      EXPECT_EQ(read->first, language);
      EXPECT_EQ(read->second, appearance);
    }
  }
  // A round trip would still pass if encoder and decoder changed together. These fixed texts hold
  // the member order, the compact form and the language codes in place.
  EXPECT_EQ(encode_stored_preferences(PreferredLanguage::SimplifiedChinese, Appearance::Dark),
            R"({"version":1,"appearance":"dark","language":"zh-CN"})");
  EXPECT_EQ(encode_stored_preferences(PreferredLanguage::English, Appearance::Dark),
            R"({"version":1,"appearance":"dark","language":"en"})");
}

// The version goes in without quotes, so a caller can change its JSON type: 1.0 gives a fraction
// and "\"1\"" a string. The other two are put between quotes unescaped, so they must not contain
// quotes or backslashes.
std::string record(std::string_view appearance, std::string_view language,
                   std::string_view version = "1") {
  return std::string(R"({"version":)") + std::string(version) + R"(,"appearance":")" +
         std::string(appearance) + R"(","language":")" + std::string(language) + R"("})";
}

TEST(StoredPreferencesTest, LanguageCodes) {
  struct Case {
    std::string_view code;
    std::optional<PreferredLanguage> expected;
  };
  // The fourth code is "en" between an ideographic space (U+3000) and a no-break space (U+00A0),
  // so trimming goes beyond ASCII. Its literal is split because a hex escape takes in every hex
  // digit that follows, and the "e" of "en" is one. "en" may end there or go on after a hyphen or
  // underscore, which is why "eng" is refused.
  const Case cases[] = {
      {" EN-gb ", PreferredLanguage::English},
      {"en", PreferredLanguage::English},
      {"en_", PreferredLanguage::English},
      {"\xE3\x80\x80"
       "en\xC2\xA0",
       PreferredLanguage::English},
      {"zh-CN", PreferredLanguage::SimplifiedChinese},
      {"ZH_cn", PreferredLanguage::SimplifiedChinese},
      {"zh-Hans-SG", PreferredLanguage::SimplifiedChinese},
      {"zh-cn-x", PreferredLanguage::SimplifiedChinese},
      {"zh", PreferredLanguage::SimplifiedChinese},
      {"zh_hans", PreferredLanguage::SimplifiedChinese},
      {"zh-TW", std::nullopt},
      {"zh_hant", std::nullopt},
      {"zh_cn-x", std::nullopt},
      {"de", std::nullopt},
      {"", std::nullopt},
      {"e", std::nullopt},
      {"eng", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_language_code(c.code), c.expected) << c.code;
  }
}

TEST(StoredPreferencesTest, ReadsAreJudgedInOrder) {
  struct Case {
    std::string text;
    tl::expected<std::pair<PreferredLanguage, Appearance>, Error> expected;
  };
  using Pair = std::pair<PreferredLanguage, Appearance>;
  const std::string valid = record("dark", "en");
  // Version 2 with two bad values gives UnsupportedVersion, so the version is judged before them.
  // A version that is no unsigned 32-bit integer is Unreadable instead: 1.0, -1, a string, or
  // 4294967296, which is 2^32. An array is also read, by position as version, appearance,
  // language, and must have all three.
  const Case cases[] = {
      {record("light", " EN-gb "), Pair{PreferredLanguage::English, Appearance::Light}},
      {R"([1,"dark","en"])", Pair{PreferredLanguage::English, Appearance::Dark}},
      {valid + "  \n", Pair{PreferredLanguage::English, Appearance::Dark}},
      {record("System", "en"), tl::unexpected(Error::InvalidAppearance)},
      {record(" dark", "en"), tl::unexpected(Error::InvalidAppearance)},
      {record("dark", "zh-TW"), tl::unexpected(Error::InvalidLanguage)},
      {record("bright", "xx", "2"), tl::unexpected(Error::UnsupportedVersion)},
      {record("bright", "en", "0"), tl::unexpected(Error::UnsupportedVersion)},
      {record("dark", "en", "1.0"), tl::unexpected(Error::Unreadable)},
      {record("dark", "en", "\"1\""), tl::unexpected(Error::Unreadable)},
      {record("dark", "en", "-1"), tl::unexpected(Error::Unreadable)},
      {record("dark", "en", "4294967296"), tl::unexpected(Error::Unreadable)},
      {R"({"version":1,"appearance":"dark","language":"en","extra":0})",
       tl::unexpected(Error::Unreadable)},
      {R"({"version":1,"appearance":"dark","language":"en","language":"en"})",
       tl::unexpected(Error::Unreadable)},
      {R"({"version":1,"appearance":"dark"})", tl::unexpected(Error::Unreadable)},
      {R"({"version":1,"appearance":"dark","language":7})", tl::unexpected(Error::Unreadable)},
      {valid + "x", tl::unexpected(Error::Unreadable)},
      {"dark", tl::unexpected(Error::Unreadable)},
      {"", tl::unexpected(Error::Unreadable)},
      {R"([1,"dark"])", tl::unexpected(Error::Unreadable)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_stored_preferences(c.text), c.expected) << c.text;
  }
}

TEST(StoredPreferencesTest, SizeLimitComesFirst) {
  const std::string valid = record("dark", "en");
  // Trailing white space is allowed, so padding changes nothing but the size. The record has 49
  // bytes and gets 16335 spaces to reach 16384; one more space is then the only reason for the
  // refusal.
  std::string at_limit = valid + std::string(kMaxStoredPreferencesBytes - valid.size(), ' ');
  ASSERT_EQ(at_limit.size(), 16384u);
  EXPECT_TRUE(decode_stored_preferences(at_limit));
  EXPECT_EQ(decode_stored_preferences(at_limit + " "), tl::unexpected(Error::Unreadable));
}

// Neither case nor surrounding space is forgiven here, unlike in language codes.
TEST(StoredPreferencesTest, AppearanceIsExact) {
  EXPECT_EQ(parse_appearance("system"), Appearance::System);
  EXPECT_EQ(parse_appearance("light"), Appearance::Light);
  EXPECT_EQ(parse_appearance("dark"), Appearance::Dark);
  EXPECT_EQ(parse_appearance("Dark"), std::nullopt);
  EXPECT_EQ(parse_appearance("dark "), std::nullopt);
}

}  // namespace
}  // namespace veltrane::engine
