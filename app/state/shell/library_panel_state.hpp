// What the library's views keep between frames besides the library itself:
// the "Save sound" dialog's and the "My Sounds" window's visibility, the
// metadata draft they edit, and the search texts and filters of the rail
// and the window. The selection and whether the draft holds unsaved edits
// live beside the library (the program's authoring records), which the
// action handlers keep consistent with the scan.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::app {

// The rail's "All" chip; 0 to 5 are the six sound categories.
inline constexpr std::uint8_t kLibraryCategoryAll = 6;

// The metadata as the fields edit it: tags one per line.
struct MetadataDraft {
  std::string title;
  std::string description;
  std::string tags_text;
  bool favorite = false;
  friend bool operator==(const MetadataDraft&, const MetadataDraft&) = default;
};

// The rail's entry the open sound came from: a factory sound or a user
// sound, its title there, and the name its document had when it was loaded
// (a factory document keeps the built-in preset's own name, a user sound the
// name it was saved with). While the document keeps that name the sound is
// shown by its title.
struct LoadedSound {
  std::string title;
  std::string document_name;
  std::optional<std::uint8_t> factory;
  // The user entry's identity name.
  std::optional<std::string> user_entry;
  friend bool operator==(const LoadedSound&, const LoadedSound&) = default;
};

// The open sound's name as the name field, the title and the rail show it:
// the loaded entry's title while the document keeps the name it was loaded
// with, else the document's own name.
inline std::string shown_sound_name(const std::optional<LoadedSound>& loaded,
                                    std::string_view document_name) {
  if (loaded && loaded->document_name == document_name) return loaded->title;
  return std::string(document_name);
}

struct LibraryPanelState {
  bool save_dialog_open = false;
  MetadataDraft draft;
  bool window_open = false;
  // The identity digest of the library sound last loaded into the draft.
  std::optional<std::array<std::uint8_t, 32>> loaded_digest;
  // The last metadata validation failure.
  std::optional<std::string> error_text;
  // The rail's search text and category chip.
  std::string rail_search;
  std::uint8_t rail_category = kLibraryCategoryAll;
  // The window's search text and favourites filter.
  std::string search_query;
  bool favorites_only = false;
  // Where the open sound was loaded from; none for a created or opened file.
  std::optional<LoadedSound> loaded;
  // A library job stores the open sound as a new library sound: the entry it
  // reports is then where the open sound comes from.
  bool storing_open_sound = false;
};

}  // namespace veltrane::app
