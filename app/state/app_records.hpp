// The small records of the application state that the program and the
// plug-in share: the settings the shell keeps, the slot of the stored
// preferences, the request the editor opens on its first frame and the
// computer keyboard.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace veltrane::app {

// Numbering of the preferences status, shared by `AppSettings` and the slot.
inline constexpr std::uint8_t kPreferencesUnreadable = 0;
inline constexpr std::uint8_t kPreferencesUnsupportedVersion = 1;
inline constexpr std::uint8_t kPreferencesInvalidAppearance = 2;
inline constexpr std::uint8_t kPreferencesInvalidLanguage = 3;
inline constexpr std::uint8_t kPreferencesChangedElsewhere = 4;
inline constexpr std::uint8_t kPreferencesNone = 5;

inline constexpr std::uint8_t kAppearanceSystem = 0;
inline constexpr std::uint8_t kAppearanceLight = 1;
inline constexpr std::uint8_t kAppearanceDark = 2;
inline constexpr std::uint8_t kLanguageEnglish = 0;
inline constexpr std::uint8_t kLanguageSimplifiedChinese = 1;

// Eight bytes in this order.
struct AppSettings {
  std::uint8_t kit_flag_first = 1;
  std::uint8_t kit_flag_second = 0;
  std::uint8_t appearance = kAppearanceDark;
  std::uint8_t accent = 1;  // 0..3
  std::uint8_t language = kLanguageEnglish;
  // Either one (a window the views opened over the editor, such as the
  // settings window) keeps the computer keyboard from playing.
  std::uint8_t overlay_first = 0;
  std::uint8_t overlay_second = 0;
  std::uint8_t preferences_status = kPreferencesNone;
  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};
static_assert(sizeof(AppSettings) == 8);

// What the shell remembers of the stored preferences text between a load
// and the saves after it.
struct PreferencesSlot {
  bool has_stored_text = false;
  // SHA-256 of the stored text as last read or written.
  std::array<std::uint8_t, 32> digest{};
  bool replacement_approved = false;
  std::uint8_t status = kPreferencesNone;
  friend bool operator==(const PreferencesSlot&, const PreferencesSlot&) = default;
};

// Paths are kept as the bytes the command line gave.
struct OpenSoundRequest {
  std::string path;
  std::optional<std::string> library_folder;
  friend bool operator==(const OpenSoundRequest&, const OpenSoundRequest&) = default;
};
struct OpenPerformanceRequest {
  std::string path;
  friend bool operator==(const OpenPerformanceRequest&, const OpenPerformanceRequest&) = default;
};
using StartupRequest = std::variant<std::monostate, OpenSoundRequest, OpenPerformanceRequest>;

struct ComputerKeyboard {
  std::int8_t octave_offset = 0;  // -2..2
  std::set<std::uint8_t> held_notes;
  // Each held letter or digit key (by its note at octave 0) and the note it
  // switched on, so its release ends that note whatever the octave is now.
  std::map<std::uint8_t, std::uint8_t> key_notes;
  // The on-screen piano's key under the primary pointer.
  bool note_held = false;
  std::uint8_t held_note = 0;
};

inline constexpr std::string_view kInitialStatusMessage =
    "Start audio to play and edit your sound live.";
inline constexpr std::string_view kSettingsReplacementPendingText =
    "Settings replacement will be saved with this session.";
inline constexpr std::string_view kSettingsSavedText = "Settings saved.";

// The status line's text for preferences status 0 to 4; empty for 5 and any
// other value.
std::string_view preferences_status_text(std::uint8_t status) noexcept;

}  // namespace veltrane::app
