#include "engine/files/preferences_store.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace veltrane::engine {
namespace {

constexpr auto kEnglish = PreferredLanguage::English;
constexpr auto kDark = Appearance::Dark;
const std::string kDarkEnglish = R"({"version":1,"appearance":"dark","language":"en"})";
const std::string kLightChinese = R"({"version":1,"appearance":"light","language":"zh-CN"})";

TEST(PreferencesStoreTest, FirstStartLoadsDefaultsAndTheFirstSaveWrites) {
  PreferencesLoad load = load_stored_preferences(std::nullopt);
  EXPECT_EQ(load.state, PreferencesStoreState{});
  EXPECT_EQ(load.appearance, Appearance::Dark);
  EXPECT_EQ(load.language, PreferredLanguage::English);
  PreferencesSave save = save_stored_preferences(load.state, std::nullopt, kEnglish, kDark);
  EXPECT_EQ(save.text, kDarkEnglish);
  EXPECT_EQ(save.status, PreferencesStatus::InSync);
  // The second save sees its own text and writes again.
  PreferencesSave again = save_stored_preferences(load.state, save.text, kEnglish, kDark);
  EXPECT_EQ(again.text, kDarkEnglish);
}

TEST(PreferencesStoreTest, UnusableTextIsKeptUntilConfirmed) {
  struct Case {
    std::string stored;
    PreferencesStatus status;
  };
  const Case cases[] = {
      {"not json", PreferencesStatus::Unreadable},
      {R"({"version":1,"appearance":"dark","language":"en","x":1})", PreferencesStatus::Unreadable},
      {R"({"version":2,"appearance":"dark","language":"en"})",
       PreferencesStatus::UnsupportedVersion},
      {R"({"version":1,"appearance":"dim","language":"en"})",
       PreferencesStatus::UnsupportedAppearance},
      {R"({"version":1,"appearance":"dark","language":"fr"})",
       PreferencesStatus::UnsupportedLanguage},
  };
  for (const Case& c : cases) {
    PreferencesLoad load = load_stored_preferences(c.stored);
    EXPECT_EQ(load.state.status, c.status) << c.stored;
    EXPECT_TRUE(load.state.has_digest);
    EXPECT_EQ(load.appearance, Appearance::Dark);
    EXPECT_EQ(load.language, PreferredLanguage::English);
    PreferencesStoreState before = load.state;
    PreferencesSave refused = save_stored_preferences(load.state, c.stored, kEnglish, kDark);
    EXPECT_FALSE(refused.text);
    EXPECT_EQ(refused.status, c.status);
    EXPECT_EQ(load.state, before);
    load.state.replace_confirmed = true;
    PreferencesSave written = save_stored_preferences(load.state, c.stored, kEnglish, kDark);
    EXPECT_EQ(written.text, kDarkEnglish) << c.stored;
    EXPECT_EQ(load.state.status, PreferencesStatus::InSync);
    EXPECT_FALSE(load.state.replace_confirmed);
  }
}

TEST(PreferencesStoreTest, TextChangedOrRemovedElsewhereIsNotOverwritten) {
  const std::optional<std::string> later[] = {kLightChinese, std::nullopt};
  for (const auto& now : later) {
    PreferencesLoad load = load_stored_preferences(kDarkEnglish);
    ASSERT_EQ(load.state.status, PreferencesStatus::InSync);
    PreferencesSave save = save_stored_preferences(load.state, now, kEnglish, kDark);
    EXPECT_FALSE(save.text);
    EXPECT_EQ(save.status, PreferencesStatus::ChangedElsewhere);
    EXPECT_EQ(load.state.has_digest, now.has_value());
    // Refused until confirmed, then written against the adopted digest.
    EXPECT_FALSE(save_stored_preferences(load.state, now, kEnglish, kDark).text);
    load.state.replace_confirmed = true;
    EXPECT_EQ(save_stored_preferences(load.state, now, kEnglish, kDark).text, kDarkEnglish);
  }
  // Changed once more after the confirmation: refused again.
  PreferencesLoad load = load_stored_preferences(kDarkEnglish);
  load.state.status = PreferencesStatus::ChangedElsewhere;
  load.state.replace_confirmed = true;
  PreferencesSave save = save_stored_preferences(load.state, kLightChinese, kEnglish, kDark);
  EXPECT_EQ(save.status, PreferencesStatus::ChangedElsewhere);
  EXPECT_FALSE(load.state.replace_confirmed);
}

TEST(PreferencesStoreTest, HexDigest) {
  EXPECT_EQ(sha256_hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string_view()).size(), 64u);
}

}  // namespace
}  // namespace veltrane::engine
