/*
 * Follows the chosen language through the ui context's memory: the active value, the stored
 * selection code, and the texts that are then read from it. Setting a language writes both entries
 * and asks for a repaint only when the value changes. The selection goes to persisted or temporary
 * storage depending on a mode kept per context.
 */
#include "kit/ui/i18n/language_state.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "kit/ui/toolkit/context.hpp"

namespace veltrane::kit {
namespace {

// A context that counts its repaint requests.
struct LanguageContext {
  ui::Context context;
  // Starts at 0 and grows by one per request, so the tests can tell one repaint from two.
  std::atomic<int> repaints{0};
  LanguageContext() {
    // The callback captures this, so the object has to stay where it was constructed; the atomic
    // member already rules out the implicit copy and move.
    context.set_repaint_callback([this] { repaints.fetch_add(1); });
  }
  // This accessor and the next read the same id from different stores, which lets a test tell
  // where the selection went.
  std::optional<std::string> selection_persisted() {
    return context.memory().get_persisted<std::string>(ui::Id::make(kLanguageSelectionId));
  }
  std::optional<std::string> selection_temp() {
    return context.memory().get_temp<std::string>(ui::Id::make(kLanguageSelectionId));
  }
};

TEST(LanguageState, NoneBeforeTheFirstSetReadsAsEnglish) {
  LanguageContext c;
  // Nothing stored reads as nullopt here, while the catalogue turns that same state into English.
  EXPECT_EQ(active_language_from_memory(c.context), std::nullopt);
  EXPECT_EQ(kit_catalogue(c.context).active, Language::English);
  EXPECT_EQ(catalog_lookup_text(kit_catalogue(c.context), "window.close"), "Close");
  EXPECT_EQ(kit_dialog_texts(c.context)[DialogTexts::kClose], "Close");
}

TEST(LanguageState, SettingWritesTheCodeAndTheByteAndRepaintsOnlyOnChange) {
  LanguageContext c;
  set_kit_language(c.context, Language::SimplifiedChinese);
  // The active language is stored as the enum type itself; reading it as another type finds
  // nothing.
  EXPECT_EQ(c.context.memory().get_temp<Language>(ui::Id::make(kActiveLanguageId)),
            Language::SimplifiedChinese);
  EXPECT_EQ(static_cast<std::uint8_t>(*active_language_from_memory(c.context)), 1);
  EXPECT_EQ(c.selection_persisted(), "zh-CN");
  // The quoted code has to appear in the text that memory saves, not just in the live store.
  EXPECT_NE(c.context.memory().save_text().find("\"zh-CN\""), std::string::npos);
  EXPECT_EQ(c.repaints.load(), 1);
  EXPECT_EQ(catalog_lookup_text(kit_catalogue(c.context), "window.close"), "关闭");
  EXPECT_EQ(kit_dialog_texts(c.context)[DialogTexts::kCopied], "已复制");

  // Every frame sets the language again: an idle window must stay idle.
  set_kit_language(c.context, Language::SimplifiedChinese);
  EXPECT_EQ(c.repaints.load(), 1);
  EXPECT_EQ(c.selection_persisted(), "zh-CN");

  set_kit_language(c.context, Language::TraditionalChinese);
  EXPECT_EQ(c.repaints.load(), 2);
  EXPECT_EQ(c.selection_persisted(), "zh-Hant");
  EXPECT_EQ(active_language_from_memory(c.context), Language::TraditionalChinese);
}

TEST(LanguageState, AValueOfAnotherTypeReadsAsNone) {
  LanguageContext c;
  // The byte 3 would be Japanese if it were taken as an enumerator, but its stored type is not
  // Language, so it is ignored.
  c.context.memory().insert_temp(ui::Id::make(kActiveLanguageId), std::uint8_t{3});
  EXPECT_EQ(active_language_from_memory(c.context), std::nullopt);
  EXPECT_EQ(kit_catalogue(c.context).active, Language::English);
  c.context.memory().insert_temp(ui::Id::make(kActiveLanguageId), std::string("ja"));
  EXPECT_EQ(active_language_from_memory(c.context), std::nullopt);
}

TEST(LanguageState, TheSelectionIsTemporaryInThePlugInsEditor) {
  LanguageContext c;
  // The mode has to be set before the selection is stored, since it decides which store receives
  // the code.
  set_language_selection_storage(c.context, LanguageSelectionStorage::Temporary);
  // The return value tells whether anything changed: true for the first German, false for the
  // repeat below.
  EXPECT_TRUE(store_language_selection(c.context, Language::German));
  EXPECT_EQ(c.selection_temp(), "de");
  // A temporary selection must not reach the saved text.
  EXPECT_EQ(c.context.memory().save_text().find("\"de\""), std::string::npos);
  EXPECT_EQ(active_language_from_memory(c.context), Language::German);
  EXPECT_FALSE(store_language_selection(c.context, Language::German));
}

}  // namespace
}  // namespace veltrane::kit
