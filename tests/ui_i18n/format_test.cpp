/*
 * Tests how catalogue texts become finished strings: placeholders are filled, a plural form is
 * chosen by language and count, counted nouns inside a key go singular, and decimal points turn
 * into commas. The plural tests lean on a second implementation of the rules, which is first
 * checked against hand-written counts and then compared with the code under test over many
 * numbers. Formatting of plurals combines the pieces: a count picks a form, the form's key is
 * looked up, and the found template is filled.
 */
#include "kit/ui/i18n/format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace veltrane::kit {
namespace {

TEST(CatalogFormatText, FillsNamesAndCopiesEverythingElse) {
  struct Case {
    std::string_view text;
    std::vector<CatalogueValue> values;
    std::string_view expected;
  };
  const std::vector<CatalogueValue> count{{"count", "3"}};
  // Doubled braces are escapes, so "{{count}}" gives a literal "{count}". In "{a{count}" the first
  // brace opens no valid name and is copied, and the scan still finds the placeholder after it. An
  // inserted value is not expanded again, and the first of two values with the same name wins. A
  // name starts with a letter or underscore, so "{1st}" stays even though a value for it is
  // supplied.
  const Case cases[] = {
      {"{count} results", count, "3 results"},
      {"{count} results", {}, "{count} results"},
      {"{{count}}", count, "{count}"},
      {"{} {1st} {a-b} {a b} {\xc3\xa9}",
       {{"1st", "x"}, {"a-b", "x"}, {"a b", "x"}},
       "{} {1st} {a-b} {a b} {\xc3\xa9}"},
      {"{a{count}", count, "{a3"},
      {"tail {abc", count, "tail {abc"},
      {"a } b }", count, "a } b }"},
      {"{count}", {{"count", "{count}"}, {"count", "second"}}, "{count}"},
      {"{_x9} {missing}", {{"_x9", "ok"}}, "ok {missing}"},
      {"{start}\xe2\x80\x93{end} of {total}",
       {{"total", "9"}, {"start", "1"}, {"end", "5"}},
       "1\xe2\x80\x93"
       "5 of 9"},
  };
  for (const Case& c : cases) {
    // The expected text with the dash is written as two literals because a hex escape takes as
    // many hex digits as follow: a 5 straight after \x93 would become part of the escape.
    EXPECT_EQ(catalog_format_text(c.text, c.values), c.expected) << c.text;
  }
}

// CLDR's integer plural rules (operands i = n, v = 0, e = 0), written from
// the published rule texts, not from the code under test.
PluralCategory cldr_integer_category(Language language, std::uint64_t n) {
  // Serves as the reference for the tests below, so it should stay independent of plural_category.
  switch (language) {
    case Language::Russian:
      // 21 ends in 1 and gives One; 11 and 111 also end in 1 but are excluded by the second test
      // and end up as Many.
      if (n % 10 == 1 && n % 100 != 11) return PluralCategory::One;
      // 22 gives Few, while 12 to 14 are excluded and fall through to Many.
      if (n % 10 >= 2 && n % 10 <= 4 && !(n % 100 >= 12 && n % 100 <= 14)) {
        return PluralCategory::Few;
      }
      return PluralCategory::Many;  // i % 10 = 0, i % 10 = 5..9, i % 100 = 11..14
    case Language::French:
    case Language::Portuguese:
      // Zero counts as singular here, unlike in the Spanish and English branches.
      if (n == 0 || n == 1) return PluralCategory::One;
      if (n != 0 && n % 1000000 == 0) return PluralCategory::Many;
      return PluralCategory::Other;
    case Language::Spanish:
      if (n == 1) return PluralCategory::One;
      // Zero is also divisible by a million, so without the first test a count of 0 would become
      // Many instead of Other.
      if (n != 0 && n % 1000000 == 0) return PluralCategory::Many;
      return PluralCategory::Other;
    case Language::English:
    case Language::German:
      return n == 1 ? PluralCategory::One : PluralCategory::Other;
    default:
      // Chinese, Japanese and Korean land here: one form for any count, even 1.
      return PluralCategory::Other;
  }
}

TEST(PluralCategory, GivenCountsAgreeWithCldr) {
  using enum PluralCategory;
  struct Case {
    Language language;
    std::uint64_t count;
    PluralCategory expected;
  };
  const Case cases[] = {
      {Language::Russian, 0, Many},      {Language::Russian, 1, One},
      {Language::Russian, 2, Few},       {Language::Russian, 5, Many},
      {Language::Russian, 11, Many},     {Language::Russian, 12, Many},
      {Language::Russian, 21, One},      {Language::Russian, 22, Few},
      {Language::Russian, 111, Many},    {Language::French, 0, One},
      {Language::French, 1, One},        {Language::French, 2, Other},
      {Language::French, 1000000, Many}, {Language::Spanish, 0, Other},
      {Language::Spanish, 1, One},       {Language::Spanish, 2000000, Many},
      {Language::German, 0, Other},      {Language::Japanese, 1, Other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plural_category(c.language, c.count), c.expected)
        << language_code(c.language) << " " << c.count;
    // The reference is held to the same hand-written answers, so a slip in it shows here and does
    // not just agree with the same slip in the code under test.
    EXPECT_EQ(cldr_integer_category(c.language, c.count), c.expected)
        << "reference " << language_code(c.language) << " " << c.count;
  }
}

TEST(PluralCategory, EveryLanguageFollowsCldrOverManyCounts) {
  std::vector<std::uint64_t> counts;
  // This range runs through the last two digits many times over, including 111 to 114, where the
  // Russian exceptions recur.
  for (std::uint64_t n = 0; n <= 1200; ++n) counts.push_back(n);
  // These counts surround the million rule and reach the largest 64-bit value, which a narrower
  // integer would cut. The last one is a multiple of a million, so it should be Many in French,
  // Portuguese and Spanish.
  for (std::uint64_t n : {999999ull, 1000000ull, 1000001ull, 3000000ull, 1000011ull,
                          18446744073709551615ull, 18446744073709000000ull}) {
    counts.push_back(n);
  }
  for (Language language : kAllLanguages) {
    for (std::uint64_t n : counts) {
      ASSERT_EQ(plural_category(language, n), cldr_integer_category(language, n))
          << language_code(language) << " " << n;
    }
  }
}

// English holds only the one and other forms, and the French table below only the many form, so
// most French counts have to fall back.
constexpr std::array<CatalogueEntry, 2> kPluralEnglish{{
    {"files.one", "{count} file"},
    {"files.other", "{count} files in {folder}"},
}};
constexpr std::array<CatalogueEntry, 1> kPluralFrench{{{"files.many", "{count} de fichiers"}}};
const std::array<LanguageTable, 1> kPluralTables{{{Language::French, kPluralFrench}}};

TEST(CatalogFormatPlural, PicksTheFormAndFallsBackByTheEnglishRule) {
  // The keys are given in the order other, one, few, many.
  const PluralForms kit_commands{"command.count.other", "command.count.one", "command.count.few",
                                 "command.count.many"};
  // Only the active language of this local catalogue is changed; the tables are the kit's own.
  Catalogue russian = kit_catalogue_tables();
  russian.active = Language::Russian;
  // 5 is Many, 3 is Few and 21 is One in Russian, so three different keys are read.
  EXPECT_EQ(catalog_format_plural(russian, kit_commands, 5), "5 команд");
  EXPECT_EQ(catalog_format_plural(russian, kit_commands, 3), "3 команды");
  EXPECT_EQ(catalog_format_plural(russian, kit_commands, 21), "21 команда");

  const PluralForms files{"files.other", "files.one", std::nullopt, "files.many"};
  // The caller's own "count" value is overridden by the count argument; otherwise the results
  // would read "ignored files".
  const std::vector<CatalogueValue> folder{{"folder", "Music"}, {"count", "ignored"}};
  struct Case {
    Language active;
    std::uint64_t count;
    std::string_view expected;
  };
  // French 0 shows the two-step choice. The French rule says One, but the French table lacks that
  // key, so the form is chosen again by the English rule: 0 is Other, giving "0 files in Music".
  const Case cases[] = {
      // French has a table: its "many" form for a million.
      {Language::French, 1000000, "1000000 de fichiers"},
      // A miss in the French table falls back to English by the English rule.
      {Language::French, 0, "0 files in Music"},
      {Language::French, 1, "1 file"},
      // Russian has no table here: English rule even where Russian says few.
      {Language::Russian, 3, "3 files in Music"},
      {Language::Russian, 1, "1 file"},
      {Language::English, 18446744073709551615ull, "18446744073709551615 files in Music"},
  };
  for (const Case& c : cases) {
    const Catalogue catalogue{kPluralEnglish, kPluralTables, c.active};
    EXPECT_EQ(catalog_format_plural(catalogue, files, c.count, folder), c.expected)
        << language_code(c.active) << " " << c.count;
  }
  // A key no table holds is its own template.
  const Catalogue empty{{}, {}, Language::German};
  // With both catalogue parts empty, the lookup returns the key, and that text is then filled as a
  // template.
  const PluralForms things{"{count} things", "{count} thing", std::nullopt, std::nullopt};
  EXPECT_EQ(catalog_format_plural(empty, things, 1), "1 thing");
  EXPECT_EQ(catalog_format_plural(empty, things, 0), "0 things");
}

TEST(CatalogCountedKey, OnlyNounsCountedOnceTakeTheSingular) {
  constexpr std::string_view key = "{frames} frames \u00b7 {channels} channels";
  struct Case {
    Language language;
    std::uint64_t frames;
    std::uint64_t channels;
    std::string_view expected;
  };
  // Each noun follows its own count: with 480 frames and 1 channel only the second noun changes. A
  // count of 0 keeps the plural in English.
  const Case cases[] = {
      {Language::English, 480, 2, "{frames} frames \u00b7 {channels} channels"},
      {Language::English, 480, 1, "{frames} frames \u00b7 {channels} channel"},
      {Language::English, 1, 1, "{frames} frame \u00b7 {channels} channel"},
      {Language::English, 0, 0, "{frames} frames \u00b7 {channels} channels"},
      // Chinese has no singular: the key the table translates stays.
      {Language::SimplifiedChinese, 1, 1, "{frames} frames \u00b7 {channels} channels"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        catalog_counted_key(c.language, key,
                            {{"{frames} frames", c.frames}, {"{channels} channels", c.channels}}),
        c.expected)
        << c.frames << " " << c.channels;
  }
  // A noun the key does not hold changes nothing.
  EXPECT_EQ(catalog_counted_key(Language::English, "{count} routes", {{"{count} voices", 1}}),
            "{count} routes");
}

TEST(LocalizeNumberText, CommaOnlyForWholeDecimalNumbers) {
  struct Case {
    Language language;
    std::string_view text;
    std::string_view expected;
  };
  // The whole text has to be a number, so "440.0 Hz" and "1.2.3" stay untouched. Digits on one
  // side of the point are enough, as in "-12." and "+.5", but a lone point is not. An exponent
  // needs digits after it, so "1.5e" is left alone. The Unicode minus sign is accepted like the
  // ASCII one.
  const Case cases[] = {
      {Language::German, "3.25", "3,25"},
      {Language::German,
       "\xe2\x88\x92"
       "0.5",
       "\xe2\x88\x92"
       "0,5"},
      {Language::German, "-12.", "-12,"},
      {Language::German, "+.5", "+,5"},
      {Language::German, "440", "440"},
      {Language::German, "440.0 Hz", "440.0 Hz"},
      {Language::German, "1.2.3", "1.2.3"},
      {Language::German, "1.5e-3", "1,5e-3"},
      {Language::German, "1.5e", "1.5e"},
      {Language::German, ".", "."},
      {Language::Russian, "0.75", "0,75"},
      {Language::French, "2.0E+4", "2,0E+4"},
      {Language::Japanese, "3.25", "3.25"},
      {Language::English, "3.25", "3.25"},
      {Language::SimplifiedChinese, "3.25", "3.25"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localize_number_text(c.language, std::string(c.text)), c.expected)
        << language_code(c.language) << " " << c.text;
  }
}

}  // namespace
}  // namespace veltrane::kit
