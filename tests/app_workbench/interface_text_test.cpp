// The interface texts: the kit's own catalogue, then the program shell's and
// the plug-in panels' tables, which live with the workbench; the kit's
// catalogue holds none of their keys.
#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string_view>

#include "app/workbench/text/workbench_text.hpp"
#include "app/workbench/text/workbench_text_tables.hpp"
#include "kit/ui/i18n/catalogue.hpp"

namespace veltrane::workbench {
namespace {

using kit::Language;

// German has no text of its own for sound.create, so the lookup gives the English one, and a key
// that no table knows comes back as its own text.
TEST(InterfaceText, FindsTheKitsTheShellsAndThePanelsTextsInTheLanguageThenEnglish) {
  struct Case {
    Language language;
    std::string_view key;
    std::string_view text;
  };
  const Case cases[] = {
      {Language::Russian, "window.close", "Закрыть"},
      {Language::SimplifiedChinese, "menu.sound", "声音"},
      {Language::SimplifiedChinese, "Save sound…", "保存声音…"},
      {Language::English, "sound.create", "Create sound"},
      {Language::German, "sound.create", "Create sound"},
      {Language::SimplifiedChinese, "Selected module", "所选模块"},
      {Language::English, "host.automation", "Host automation"},
      {Language::Japanese, "no such key", "no such key"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(interface_text(c.language, c.key), c.text)
        << kit::language_code(c.language) << " " << c.key;
  }
}

TEST(InterfaceText, TheKitsCatalogueHoldsNoneOfTheProgramsOrPanelsKeys) {
  // The braces with auto give a std::initializer_list, which works only while both tables have the
  // same type.
  const auto tables = {generated::kShellMenuTextsEnglish, generated::kHostedPanelTextsEnglish};
  for (std::span<const kit::CatalogueEntry> table : tables) {
    // Without this, an empty table would let the loop below pass with nothing compared.
    ASSERT_FALSE(table.empty());
    // The kit check compares two char pointers, so it tests addresses: a kit text spelled just
    // like the key would still fail, and only the view that was passed in, coming back, passes.
    for (const kit::CatalogueEntry& entry : table) {
      // Unknown to the kit, so the key comes back as given.
      EXPECT_EQ(kit::kit_catalog_text(Language::SimplifiedChinese, entry.key).data(),
                entry.key.data())
          << entry.key;
      EXPECT_EQ(interface_text(Language::English, entry.key), entry.text) << entry.key;
    }
  }
  const auto languages = {generated::kShellMenuTextsLanguages,
                          generated::kHostedPanelTextsLanguages};
  for (std::span<const kit::LanguageTable> tables_of_one : languages) {
    for (const kit::LanguageTable& table : tables_of_one) {
      // A table carries its language, so an entry is looked up in the language it was written for;
      // a fallback to English would fail wherever the two texts differ.
      for (const kit::CatalogueEntry& entry : table.entries) {
        EXPECT_EQ(interface_text(table.language, entry.key), entry.text)
            << kit::language_code(table.language) << " " << entry.key;
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::workbench
