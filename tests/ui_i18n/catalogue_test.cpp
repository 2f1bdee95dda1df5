/*
 * Checks text lookup: the active language's table first, then English, then the key itself. Small
 * hand-made tables isolate the search rules, and the kit's real catalogue is then sampled for a
 * few keys. The last test pins the order and the codes of the languages.
 */
#include "kit/ui/i18n/catalogue.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace veltrane::kit {
namespace {

// The key "greeting" appears twice so that a lookup taking the last match instead of the first
// would be noticed.
constexpr std::array<CatalogueEntry, 3> kCatalogueEnglish{{
    {"greeting", "Hello"},
    {"only.english", "English only"},
    {"greeting", "Second hello"},
}};
// The entry with an empty text tells a found but empty translation apart from a key that is not
// found.
constexpr std::array<CatalogueEntry, 2> kCatalogueGerman{{
    {"greeting", "Hallo"},
    {"empty", ""},
}};
constexpr std::array<CatalogueEntry, 1> kCatalogueGermanLater{{{"only.english", "Später"}}};
constexpr std::array<CatalogueEntry, 1> kCatalogueTaggedEnglish{{{"greeting", "Hi there"}}};

// Order matters: the two German tables stand one after the other, and only the first may be
// searched.
const std::array<LanguageTable, 4> kCatalogueTables{{
    {Language::English, kCatalogueTaggedEnglish},
    {Language::German, kCatalogueGerman},
    {Language::German, kCatalogueGermanLater},
    {Language::French, {}},
}};

TEST(CatalogueLookup, FallsBackFromTheActiveLanguageToEnglishToTheKey) {
  struct Case {
    Language active;
    std::string_view key;
    std::string_view expected;
  };
  // The "empty" row gives an empty text because the German entry is found; falling back depends on
  // the key, not on the text being empty.
  const Case cases[] = {
      {Language::German, "greeting", "Hallo"},
      // Only the first German table is searched, even though a later one has it.
      {Language::German, "only.english", "English only"},
      {Language::German, "empty", ""},
      // An empty table and a language without one both read English.
      {Language::French, "greeting", "Hello"},
      {Language::Russian, "greeting", "Hello"},
      // English never reads a table, even one tagged English.
      {Language::English, "greeting", "Hello"},
      {Language::German, "missing", "missing"},
      // Case and whitespace matter.
      {Language::German, "Greeting", "Greeting"},
      {Language::German, "greeting ", "greeting "},
  };
  for (const Case& c : cases) {
    const Catalogue catalogue{kCatalogueEnglish, kCatalogueTables, c.active};
    EXPECT_EQ(catalog_lookup_text(catalogue, c.key), c.expected)
        << language_code(c.active) << " " << c.key;
  }
}

TEST(CatalogueLookup, MissingKeyReturnsTheCallersOwnBytes) {
  const std::string key = "window.Close";
  const Catalogue catalogue{kCatalogueEnglish, kCatalogueTables, Language::German};
  const std::string_view result = catalog_lookup_text(catalogue, key);
  // Comparing pointers, not characters, proves that the result views the caller's buffer. Such a
  // result must not outlive the key.
  EXPECT_EQ(result.data(), key.data());
  EXPECT_EQ(result.size(), key.size());
  EXPECT_EQ(kit_catalog_text(Language::Japanese, key).data(), key.data());
}

TEST(CatalogueLookup, TableFindTakesTheFirstExactMatch) {
  EXPECT_EQ(catalog_table_find(kCatalogueEnglish, "greeting"), "Hello");
  // A key that merely begins with the searched text is no match.
  EXPECT_EQ(catalog_table_find(kCatalogueEnglish, "greet"), std::nullopt);
  EXPECT_EQ(catalog_table_find({}, "greeting"), std::nullopt);
}

TEST(KitCatalogue, AnswersInTheGivenLanguage) {
  EXPECT_EQ(kit_catalog_text(Language::Russian, "command.count.many"), "{count} команд");
  EXPECT_EQ(kit_catalog_text(Language::English, "roll.strip"), "1/16 triplet");
  EXPECT_EQ(kit_catalog_text(Language::SimplifiedChinese, "window.close"), "关闭");
  // The real key is lower case, so this one is not found and comes back as its own text.
  EXPECT_EQ(kit_catalog_text(Language::German, "window.CLOSE"), "window.CLOSE");
}

TEST(LanguageCodes, RoundTripInEnumerationOrder) {
  // The codes stand in enumeration order, so index i has to agree with both kAllLanguages[i] and
  // the enumerator's numeric value.
  const std::array<std::string_view, kLanguageCount> codes{"en", "zh-CN", "zh-Hant", "ja", "ko",
                                                           "de", "fr",    "es",      "pt", "ru"};
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    EXPECT_EQ(language_code(kAllLanguages[i]), codes[i]);
    EXPECT_EQ(static_cast<std::size_t>(kAllLanguages[i]), i);
    EXPECT_EQ(language_from_code(codes[i]), kAllLanguages[i]);
  }
  // A well-formed tag that is not one of the ten codes gives nullopt; it is not mapped to "zh-CN".
  EXPECT_EQ(language_from_code("zh-Hans"), std::nullopt);
}

}  // namespace
}  // namespace veltrane::kit
