/*
 * Moves language and appearance between the key-value store and the application settings, with the
 * engine reading and producing the stored text. The slot filled at load carries the store's
 * digest, status and approval into the next save, so loading comes before saving. If stored text
 * must first be given up, replace_saved_settings records the approval and a later app_save does
 * the writing.
 */
#include "app/program_state/preferences.hpp"

#include <cstdio>
#include <string>

#include "app/program_state/app_state.hpp"
#include "kit/ui/toolkit/key_value_store.hpp"

namespace veltrane::app {
namespace {

// The values are matched by position, so their order has to follow the fields of
// PreferencesStoreState. copy_store_state is the way back and must cover the same four.
engine::PreferencesStoreState store_state(const PreferencesSlot& slot) {
  return engine::PreferencesStoreState{slot.has_stored_text, slot.digest, slot.replacement_approved,
                                       static_cast<engine::PreferencesStatus>(slot.status)};
}

void copy_store_state(const engine::PreferencesStoreState& state, PreferencesSlot& slot) {
  slot.has_stored_text = state.has_digest;
  slot.digest = state.digest;
  slot.replacement_approved = state.replace_confirmed;
  slot.status = static_cast<std::uint8_t>(state.status);
}

}  // namespace

PreferencesBlobLoad read_preferences_blob(const ui::KeyValueStore* store) {
  std::optional<std::string> text;
  // A missing store counts as a store without preferences: the text stays empty and the engine
  // decides what that yields.
  if (store != nullptr) text = store->get(kPreferencesKey);
  engine::PreferencesLoad load = engine::load_stored_preferences(text);
  PreferencesBlobLoad result;
  copy_store_state(load.state, result.slot);
  result.status = static_cast<std::uint8_t>(load.state.status);
  result.language = static_cast<std::uint8_t>(load.language);
  result.appearance = static_cast<std::uint8_t>(load.appearance);
  return result;
}

void load_saved_settings(AppState& state, const ui::KeyValueStore* store) {
  PreferencesBlobLoad load = read_preferences_blob(store);
  state.settings.appearance = load.appearance;
  state.settings.language = load.language;
  // These three are fixed at each load and do not come from the stored text.
  state.settings.kit_flag_first = 1;
  state.settings.kit_flag_second = 0;
  state.settings.accent = 1;
  state.settings.preferences_status = load.status;
  state.preferences = load.slot;
  // An approval never outlasts a load; only replace_saved_settings grants it.
  state.preferences.replacement_approved = false;
  if (load.status < kPreferencesNone) {
    state.status_message = std::string(preferences_status_text(load.status));
  }
}

std::uint8_t write_preferences_blob(PreferencesSlot& slot, ui::KeyValueStore& store,
                                    const AppSettings& settings) {
  // Read afresh for each save, so the engine sees what the store holds now next to the digest
  // remembered in the slot.
  const std::optional<std::string> current = store.get(kPreferencesKey);
  // Rejected before the cast to the engine's enum, with slot and store unchanged.
  if (settings.language > kLanguageSimplifiedChinese) return kPreferencesInvalidLanguage;
  const auto appearance = static_cast<engine::Appearance>(settings.appearance);
  engine::PreferencesStoreState state = store_state(slot);
  engine::PreferencesSave save = engine::save_stored_preferences(
      state, current, static_cast<engine::PreferredLanguage>(settings.language), appearance);
  // Copied back before the result is looked at, so the slot keeps the engine's new state after a
  // refused save too.
  copy_store_state(state, slot);
  // No text means that the save was refused; the stored value is left alone and the reason goes to
  // the caller.
  if (!save.text) return static_cast<std::uint8_t>(save.status);
  store.set(kPreferencesKey, std::move(*save.text));
  if (auto flushed = store.flush(); !flushed) {
    std::fprintf(stderr, "preferences: cannot save: %s\n", flushed.error().c_str());
  }
  return kPreferencesNone;
}

void app_save(AppState& state, ui::KeyValueStore& store) {
  const std::uint8_t status = write_preferences_blob(state.preferences, store, state.settings);
  state.settings.preferences_status = status;
  if (status == kPreferencesNone) {
    // Only the notice of a pending replacement turns into "saved"; any other sentence in the
    // status line is left standing.
    if (state.status_message == kSettingsReplacementPendingText) {
      state.status_message = std::string(kSettingsSavedText);
    }
    return;
  }
  state.status_message = std::string(preferences_status_text(status));
}

void replace_saved_settings(AppState& state) {
  // Writes nothing yet. The slot keeps its old status beside the approval until the next save,
  // while the status shown in the settings is cleared at once.
  if (state.preferences.status != kPreferencesNone) state.preferences.replacement_approved = true;
  state.settings.preferences_status = kPreferencesNone;
  state.status_message = std::string(kSettingsReplacementPendingText);
}

}  // namespace veltrane::app
