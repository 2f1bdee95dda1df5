// Message catalogues: constant tables from a key to a text per interface
// language, looked up in the active language, then English, then the key
// itself. Lookups never allocate and return views into the tables (or the
// caller's own key).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace veltrane::kit {

// The interface language; the number selects tables, the plural rule and
// number localisation, and is what GUI memory stores.
enum class Language : std::uint8_t {
  English = 0,
  SimplifiedChinese = 1,
  TraditionalChinese = 2,
  Japanese = 3,
  Korean = 4,
  German = 5,
  French = 6,
  Spanish = 7,
  Portuguese = 8,
  Russian = 9,
};
inline constexpr std::size_t kLanguageCount = 10;
// Where a language is optional, this byte stands for none.
inline constexpr std::uint8_t kNoLanguage = 10;

inline constexpr std::array<Language, kLanguageCount> kAllLanguages{Language::English,
                                                                    Language::SimplifiedChinese,
                                                                    Language::TraditionalChinese,
                                                                    Language::Japanese,
                                                                    Language::Korean,
                                                                    Language::German,
                                                                    Language::French,
                                                                    Language::Spanish,
                                                                    Language::Portuguese,
                                                                    Language::Russian};

// "en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru".
std::string_view language_code(Language language);
std::optional<Language> language_from_code(std::string_view code);

struct CatalogueEntry {
  std::string_view key;
  std::string_view text;
};

struct LanguageTable {
  Language language = Language::English;
  std::span<const CatalogueEntry> entries;
};

// Built on the fly over static tables. English is never among `languages`.
struct Catalogue {
  std::span<const CatalogueEntry> english;
  std::span<const LanguageTable> languages;
  Language active = Language::English;
};

// The text of the first entry whose key has exactly these bytes.
std::optional<std::string_view> catalog_table_find(std::span<const CatalogueEntry> table,
                                                   std::string_view key);
// The active language's first table, then English, then `key` itself.
std::string_view catalog_lookup_text(const Catalogue& catalogue, std::string_view key);
// The first table of `language` in `catalogue` (never for English).
const LanguageTable* catalog_language_table(const Catalogue& catalogue, Language language);

// The kit's own catalogue, with `active` English.
Catalogue kit_catalogue_tables();
// The kit's own texts in `language`, then in English, then `key` itself.
std::string_view kit_catalog_text(Language language, std::string_view key);
// The text of `key` in `language` from the first of `catalogues` that has
// it, then in English from the first that has it, then `key` itself: a later
// catalogue's translation wins over an earlier one's English. (The catalogues'
// own `active` languages are not read.)
std::string_view catalog_chain_text(std::span<const Catalogue> catalogues, Language language,
                                    std::string_view key);

}  // namespace veltrane::kit
