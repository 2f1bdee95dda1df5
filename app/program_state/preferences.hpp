// The shell's side of the stored preferences: the text under one key of the
// native loop's key/value storage, read once when the application is created
// and written from the loop's save hook, never over a text the shell could
// not read or that changed since it was read, unless the user approved.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/state/app_records.hpp"
#include "engine/files/preferences_store.hpp"

namespace veltrane::ui {
class KeyValueStore;
}

namespace veltrane::app {

struct AppState;

inline constexpr std::string_view kPreferencesKey = "veltrane.preferences.v1";

struct PreferencesBlobLoad {
  PreferencesSlot slot;
  // 5 for a good read or nothing stored, else 0..3.
  std::uint8_t status = kPreferencesNone;
  std::uint8_t language = kLanguageEnglish;
  std::uint8_t appearance = kAppearanceDark;
};

PreferencesBlobLoad read_preferences_blob(const ui::KeyValueStore* store);
void load_saved_settings(AppState& state, const ui::KeyValueStore* store);
// Stores and flushes a new text; returns the save's status (5 when written
// or when there is nothing to decide, 0..4 when nothing was written).
std::uint8_t write_preferences_blob(PreferencesSlot& slot, ui::KeyValueStore& store,
                                    const AppSettings& settings);
// The native loop's save hook.
void app_save(AppState& state, ui::KeyValueStore& store);
// The app action that approves replacing stored preferences the shell could
// not use; the next save writes the current choices.
void replace_saved_settings(AppState& state);

}  // namespace veltrane::app
