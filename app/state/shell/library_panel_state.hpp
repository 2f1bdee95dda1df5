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
};

}  // namespace veltrane::app
