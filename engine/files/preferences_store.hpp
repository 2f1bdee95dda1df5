// Load and save of the stored preferences against the SHA-256 digest of the
// text last read or written: preferences that could not be used, or that
// another instance changed meanwhile, are never overwritten unless the user
// confirmed the replacement. UI thread; no locks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/files/stored_preferences.hpp"

namespace veltrane::engine {

// 0..3 are the failure kinds of the record; 5 is the good state.
enum class PreferencesStatus : std::uint8_t {
  Unreadable = 0,
  UnsupportedVersion = 1,
  UnsupportedAppearance = 2,
  UnsupportedLanguage = 3,
  ChangedElsewhere = 4,
  InSync = 5,
};

struct PreferencesStoreState {
  bool has_digest = false;
  std::array<std::uint8_t, 32> digest{};
  bool replace_confirmed = false;
  PreferencesStatus status = PreferencesStatus::InSync;
  friend bool operator==(const PreferencesStoreState&, const PreferencesStoreState&) = default;
};

struct PreferencesLoad {
  PreferencesStoreState state;
  // Dark and English unless a stored text was read successfully.
  Appearance appearance = Appearance::Dark;
  PreferredLanguage language = PreferredLanguage::English;
};

struct PreferencesSave {
  // The text to store under the preferences key, or none.
  std::optional<std::string> text;
  // InSync with a text; otherwise why nothing is stored.
  PreferencesStatus status = PreferencesStatus::InSync;
};

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

PreferencesLoad load_stored_preferences(const std::optional<std::string>& stored);
PreferencesSave save_stored_preferences(PreferencesStoreState& state,
                                        const std::optional<std::string>& stored,
                                        PreferredLanguage language, Appearance appearance);

// What a saved performance task reports when the performance was made for
// an older document than the one open now.
std::string_view saved_performance_older_document_text() noexcept;

}  // namespace veltrane::engine
