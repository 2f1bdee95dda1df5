/*
 * Checks how stored preference text turns into settings, and when a save may replace that text. A
 * load returns the settings with a state; each save takes that state, the text stored now and the
 * new settings, and returns either text to write or none. The state has to be carried from the
 * load through every later save, because it holds the status, the digest and the confirmation that
 * decide the outcome. The tests pass the stored text as strings, with nullopt for nothing stored.
 * The digest is checked separately, against a known value and the system's sha256sum.
 */
#include "engine/files/preferences_store.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace veltrane::engine {
namespace {

constexpr auto kEnglish = PreferredLanguage::English;
constexpr auto kDark = Appearance::Dark;
// Saves are compared with this literally, so the key order and the lack of spaces count.
const std::string kDarkEnglish = R"({"version":1,"appearance":"dark","language":"en"})";
const std::string kLightChinese = R"({"version":1,"appearance":"light","language":"zh-CN"})";

TEST(PreferencesStoreTest, FirstStartLoadsDefaultsAndTheFirstSaveWrites) {
  PreferencesLoad load = load_stored_preferences(std::nullopt);
  EXPECT_EQ(load.state, PreferencesStoreState{});
  EXPECT_EQ(load.appearance, Appearance::Dark);
  EXPECT_EQ(load.language, PreferredLanguage::English);
  // The save updates the state in place, which is why later calls pass the same load.state.
  PreferencesSave save = save_stored_preferences(load.state, std::nullopt, kEnglish, kDark);
  EXPECT_EQ(save.text, kDarkEnglish);
  EXPECT_EQ(save.status, PreferencesStatus::InSync);
  // The second save sees its own text and writes again.
  PreferencesSave again = save_stored_preferences(load.state, save.text, kEnglish, kDark);
  // The state must have taken on the digest of the text just written; otherwise the store's own
  // text would count as changed elsewhere.
  EXPECT_EQ(again.text, kDarkEnglish);
}

TEST(PreferencesStoreTest, UnusableTextIsKeptUntilConfirmed) {
  struct Case {
    std::string stored;
    PreferencesStatus status;
  };
  // Apart from the first, each text is a valid one with a single change. An extra key makes the
  // whole text unreadable, while a wrong version, appearance or language has its own status.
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
    // A refused save must leave the state as it was, so trying again cannot wear the refusal down.
    PreferencesStoreState before = load.state;
    PreferencesSave refused = save_stored_preferences(load.state, c.stored, kEnglish, kDark);
    EXPECT_FALSE(refused.text);
    EXPECT_EQ(refused.status, c.status);
    EXPECT_EQ(load.state, before);
    load.state.replace_confirmed = true;
    PreferencesSave written = save_stored_preferences(load.state, c.stored, kEnglish, kDark);
    EXPECT_EQ(written.text, kDarkEnglish) << c.stored;
    EXPECT_EQ(load.state.status, PreferencesStatus::InSync);
    // A confirmation serves for one save only; the next conflict needs a new one.
    EXPECT_FALSE(load.state.replace_confirmed);
  }
}

TEST(PreferencesStoreTest, TextChangedOrRemovedElsewhereIsNotOverwritten) {
  // The stored text is either replaced by another valid one or gone altogether.
  const std::optional<std::string> later[] = {kLightChinese, std::nullopt};
  for (const auto& now : later) {
    PreferencesLoad load = load_stored_preferences(kDarkEnglish);
    ASSERT_EQ(load.state.status, PreferencesStatus::InSync);
    PreferencesSave save = save_stored_preferences(load.state, now, kEnglish, kDark);
    EXPECT_FALSE(save.text);
    EXPECT_EQ(save.status, PreferencesStatus::ChangedElsewhere);
    // The refusal adopts what is stored now: a digest for the Chinese text, none when the text was
    // removed.
    EXPECT_EQ(load.state.has_digest, now.has_value());
    // Refused until confirmed, then written against the adopted digest.
    EXPECT_FALSE(save_stored_preferences(load.state, now, kEnglish, kDark).text);
    load.state.replace_confirmed = true;
    EXPECT_EQ(save_stored_preferences(load.state, now, kEnglish, kDark).text, kDarkEnglish);
  }
  // Changed once more after the confirmation: refused again.
  PreferencesLoad load = load_stored_preferences(kDarkEnglish);
  // The state is set by hand as if the user had confirmed while the dark English text was stored.
  // Its digest does not match the Chinese text, so the confirmation does not cover it and is
  // dropped.
  load.state.status = PreferencesStatus::ChangedElsewhere;
  load.state.replace_confirmed = true;
  PreferencesSave save = save_stored_preferences(load.state, kLightChinese, kEnglish, kDark);
  EXPECT_EQ(save.status, PreferencesStatus::ChangedElsewhere);
  EXPECT_FALSE(load.state.replace_confirmed);
}

TEST(PreferencesStoreTest, HexDigest) {
  // The standard SHA-256 test value for these three letters.
  EXPECT_EQ(sha256_hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex(std::string_view()).size(), 64u);
}

// The digest of the system's own tool over the same bytes.
std::optional<std::string> sha256sum_of(const std::string& bytes) {
  // The process id keeps test processes that run at the same time from sharing a file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("vt-sha256-" + std::to_string(::getpid()));
  {
    // The stream lives in its own block, so it is closed and flushed before the tool reads the
    // file.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  std::optional<std::string> digest;
  if (FILE* tool = ::popen(("sha256sum '" + path.string() + "'").c_str(), "r")) {
    char line[65] = {};
    // sha256sum prints the 64 digits first and then the file name. Fewer characters, as when the
    // tool is missing, leave the digest empty, and the caller skips the test.
    if (std::fread(line, 1, 64, tool) == 64) digest = std::string(line, 64);
    ::pclose(tool);
  }
  std::filesystem::remove(path);
  return digest;
}

TEST(PreferencesStoreTest, HexDigestMatchesSha256sum) {
  std::string mixed;
  // Gives 7, 138, 13 and so on; 131 is odd, so every byte value occurs within 256 steps.
  for (int i = 0; i < 1000; ++i) mixed.push_back(static_cast<char>((i * 131 + 7) & 0xFF));
  // The lengths sit at the edges of SHA-256 padding, which adds one byte and an eight-byte length.
  // 55 bytes fill one 64-byte block exactly, 56 spill into a second, and 64 leave the padding a
  // block of its own.
  const std::string inputs[] = {
      "",    "abc",       std::string(55, 'a'), std::string(56, 'a'), std::string(64, '\0'),
      mixed, kDarkEnglish};
  for (const std::string& bytes : inputs) {
    const auto expected = sha256sum_of(bytes);
    if (!expected) GTEST_SKIP() << "sha256sum is not available";
    const std::string hex = sha256_hex(std::string_view(bytes));
    EXPECT_EQ(hex, *expected) << bytes.size();
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The byte span overload must agree with the text overload on the same bytes.
    EXPECT_EQ(sha256_hex(std::span(raw, bytes.size())), hex);
  }
}

TEST(PreferencesStoreTest, SavedPerformanceText) {
  EXPECT_EQ(saved_performance_older_document_text(),
            "Saved performance belongs to an older document");
}

}  // namespace
}  // namespace veltrane::engine
