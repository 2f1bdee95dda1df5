/*
 * Resolves a text key for a language by searching tables in order: the language's own entries,
 * then the English ones, then the key itself. A lookup therefore never fails; a missing
 * translation shows as English or as the bare key. The same two finders serve a single catalogue
 * and a chain of them.
 */
#include "kit/ui/i18n/catalogue.hpp"

#include "kit/ui/i18n/generated_tables.hpp"

namespace veltrane::kit {
namespace {

// The position is the numeric value of Language, cast in both directions below, so the order must
// follow the enum.
constexpr std::array<std::string_view, kLanguageCount> kCodes{"en", "zh-CN", "zh-Hant", "ja", "ko",
                                                              "de", "fr",    "es",      "pt", "ru"};

}  // namespace

std::string_view language_code(Language language) {
  const auto index = static_cast<std::size_t>(language);
  // A value outside the array falls back to English.
  return index < kCodes.size() ? kCodes[index] : std::string_view("en");
}

std::optional<Language> language_from_code(std::string_view code) {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    // Exact and case-sensitive: "zh-cn" finds nothing.
    if (kCodes[i] == code) return static_cast<Language>(i);
  }
  return std::nullopt;
}

std::optional<std::string_view> catalog_table_find(std::span<const CatalogueEntry> table,
                                                   std::string_view key) {
  for (const CatalogueEntry& entry : table) {
    // With duplicate keys the first entry wins.
    if (entry.key == key) return entry.text;
  }
  return std::nullopt;
}

const LanguageTable* catalog_language_table(const Catalogue& catalogue, Language language) {
  // English lives in its own member, so null sends callers to their English fallback.
  if (language == Language::English) return nullptr;
  for (const LanguageTable& table : catalogue.languages) {
    if (table.language == language) return &table;
  }
  return nullptr;
}

std::string_view catalog_lookup_text(const Catalogue& catalogue, std::string_view key) {
  if (const LanguageTable* table = catalog_language_table(catalogue, catalogue.active)) {
    if (auto text = catalog_table_find(table->entries, key)) return *text;
  }
  if (auto text = catalog_table_find(catalogue.english, key)) return *text;
  return key;
}

Catalogue kit_catalogue_tables() {
  return Catalogue{generated::kKitCatalogueEnglish, generated::kKitCatalogueLanguages,
                   Language::English};
}

std::string_view kit_catalog_text(Language language, std::string_view key) {
  const Catalogue kit = kit_catalogue_tables();
  // The language argument decides here; the active language set in the catalogue plays no part.
  return catalog_chain_text(std::span<const Catalogue>(&kit, 1), language, key);
}

std::string_view catalog_chain_text(std::span<const Catalogue> catalogues, Language language,
                                    std::string_view key) {
  // Every table in the language first, so a translation in a later table
  // wins over an English text in an earlier one.
  for (const Catalogue& catalogue : catalogues) {
    if (const LanguageTable* table = catalog_language_table(catalogue, language)) {
      if (auto text = catalog_table_find(table->entries, key)) return *text;
    }
  }
  for (const Catalogue& catalogue : catalogues) {
    if (auto text = catalog_table_find(catalogue.english, key)) return *text;
  }
  return key;
}

}  // namespace veltrane::kit
