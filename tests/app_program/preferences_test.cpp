/*
 * Runs loading, saving and replacing of the settings against a real store file in a folder made
 * for each test. Several store objects opened on that file act as the program and as another
 * instance of it. Loading remembers the text it found; a save goes through while the store still
 * agrees with that, and otherwise leaves the file alone and reports a status. A replacement action
 * lifts such a block, and the save after it writes.
 */
#include "app/program_state/preferences.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/program_state/app_actions.hpp"
#include "app/state/app_action.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/key_value_store.hpp"
#include "tests/app_program/program_fixture.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;

// Saves are compared with this text as a whole, so key order and the lack of white space count
// too.
const std::string kFirstSave = R"({"version":1,"appearance":"dark","language":"en"})";
const std::string kOtherInstance = R"({"version":1,"appearance":"light","language":"zh-CN"})";
constexpr std::string_view kStart = "Start audio to play and edit your sound live.";

// Two instances of the program share one store file; each has its own copy.
class PreferencesPersistenceTest : public ::testing::Test {
 protected:
  // Process id and test name together keep tests that run at the same time in separate folders.
  // Leftovers are removed first, so a test starts with no store file.
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("veltrane-preferences-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  ui::KeyValueStore open_store() const {
    return ui::KeyValueStore::open_file(folder_ / "storage.json");
  }
  // Opens a new store for each call, so the tests see what reached the file and not what an
  // already open store holds in memory.
  std::optional<std::string> stored() const { return open_store().get(kPreferencesKey); }
  // No text means that the key is removed, which is how the tests imitate another instance
  // deleting the settings.
  void store_text(std::optional<std::string> text) const {
    ui::KeyValueStore store = open_store();
    if (text) {
      store.set(kPreferencesKey, *text);
    } else {
      store.remove(kPreferencesKey);
    }
    // Without the flush the change would stay in this local store, and stores opened later would
    // not see it.
    ASSERT_TRUE(store.flush());
  }

  fs::path folder_;
};

TEST_F(PreferencesPersistenceTest, NothingStoredGivesDefaultsAndTheFirstSaveWritesThem) {
  auto state = test::program_app_on_null_device();
  ui::KeyValueStore store = open_store();
  load_saved_settings(*state, &store);
  EXPECT_EQ(state->settings.appearance, kAppearanceDark);
  EXPECT_EQ(state->settings.language, kLanguageEnglish);
  EXPECT_EQ(state->settings.preferences_status, kPreferencesNone);
  EXPECT_EQ(state->status_message, kStart);
  app_save(*state, store);
  EXPECT_EQ(stored(), kFirstSave);
  EXPECT_EQ(state->status_message, kStart);
  // A save with nothing changed writes the same text again.
  app_save(*state, store);
  EXPECT_EQ(stored(), kFirstSave);
  EXPECT_EQ(state->settings.preferences_status, kPreferencesNone);
}

TEST_F(PreferencesPersistenceTest, WithoutStorageTheDefaultsHold) {
  auto state = test::program_app_on_null_device();
  // A null store means there is no storage; loading must then leave the settings equal to a
  // default-constructed AppSettings.
  load_saved_settings(*state, nullptr);
  EXPECT_EQ(state->settings, AppSettings{});
  EXPECT_EQ(state->status_message, kStart);
}

TEST_F(PreferencesPersistenceTest, StoredChoicesAreLoaded) {
  store_text(kOtherInstance);
  auto state = test::program_app_on_null_device();
  ui::KeyValueStore store = open_store();
  load_saved_settings(*state, &store);
  EXPECT_EQ(state->settings.appearance, kAppearanceLight);
  EXPECT_EQ(state->settings.language, kLanguageSimplifiedChinese);
  // The flag records that text was present at loading, which sets this state apart from a first
  // start.
  EXPECT_TRUE(state->preferences.has_stored_text);
}

TEST_F(PreferencesPersistenceTest, UnusableTextIsKeptUntilTheReplacementAction) {
  const std::string version_two = R"({"version":2,"appearance":"dark","language":"en"})";
  const std::string message = "Saved settings use another version. The original settings are kept.";
  store_text(version_two);
  auto state = test::program_app_on_null_device();
  ui::KeyValueStore store = open_store();
  load_saved_settings(*state, &store);
  EXPECT_EQ(state->status_message, message);
  EXPECT_EQ(state->settings.preferences_status, kPreferencesUnsupportedVersion);
  EXPECT_EQ(state->settings.appearance, kAppearanceDark);
  // Overwrites the message so that the check after the save proves that app_save reports the
  // problem again.
  state->status_message = "something else";
  app_save(*state, store);
  EXPECT_EQ(stored(), version_two);
  EXPECT_EQ(state->status_message, message);

  ui::Context context;
  // The action handler takes a UI context, so it is applied inside a frame.
  context.run_frame({}, [&](ui::Context& c) {
    apply_app_action(*state, app_action(AppActionKind::NoteSettingsReplacement), c);
  });
  // The action changes status and message; the file gets its new text from the app_save that
  // follows.
  EXPECT_EQ(state->status_message, "Settings replacement will be saved with this session.");
  EXPECT_EQ(state->settings.preferences_status, kPreferencesNone);
  app_save(*state, store);
  EXPECT_EQ(stored(), kFirstSave);
  EXPECT_EQ(state->status_message, "Settings saved.");
}

TEST_F(PreferencesPersistenceTest, ChangesByAnotherInstanceAreNotOverwritten) {
  // The empty entry covers removal by the other instance, which counts as a change just like
  // different text.
  const std::optional<std::string> elsewhere[] = {kOtherInstance, std::nullopt};
  for (const auto& other : elsewhere) {
    store_text(kFirstSave);
    auto state = test::program_app_on_null_device();
    ui::KeyValueStore store = open_store();
    load_saved_settings(*state, &store);
    store_text(other);
    // This store is opened after the other instance wrote, so it holds the new text, while the
    // state still remembers the one it loaded. app_save must notice that mismatch.
    ui::KeyValueStore reopened = open_store();
    app_save(*state, reopened);
    EXPECT_EQ(stored(), other);
    EXPECT_EQ(state->status_message, "Saved settings changed. Review them before replacing them.");
    EXPECT_EQ(state->settings.preferences_status, kPreferencesChangedElsewhere);
    // Once the replacement is requested, the same store accepts the save. In the second round this
    // brings back a key that had been removed.
    replace_saved_settings(*state);
    app_save(*state, reopened);
    EXPECT_EQ(stored(), kFirstSave);
    EXPECT_EQ(state->status_message, "Settings saved.");
  }
}

TEST_F(PreferencesPersistenceTest, UnsupportedLanguageValueIsNeverWritten) {
  auto state = test::program_app_on_null_device();
  ui::KeyValueStore store = open_store();
  load_saved_settings(*state, &store);
  // 7 is not a supported language. The save must stop before writing, so the key is still absent
  // afterwards.
  state->settings.language = 7;
  app_save(*state, store);
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(state->settings.preferences_status, kPreferencesInvalidLanguage);
  EXPECT_EQ(state->status_message,
            "Saved settings use an unsupported language. The original settings are kept.");
}

}  // namespace
}  // namespace veltrane::app
