// The sound library's views: the rail beside the workspace (search, category
// chips, YOURS and FACTORY), the "Save sound" dialog and the "My Sounds"
// window with its list, metadata fields and buttons. They read the library's
// scan and the panel record, edit only the panel's own fields and the
// draft, and queue every operation as an app action. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/shell/frame_output.hpp"
#include "app/state/shell/library_panel_state.hpp"
#include "engine/library/library_state.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

inline constexpr float kRailRowHeight = 27.0f;
inline constexpr float kListRowHeight = 26.0f;
inline constexpr float kListRowPitch = 28.0f;

// What the library's views are handed each frame.
struct LibraryViewFrame {
  kit::Language language = kit::Language::English;
  FrameOutput& output;
  LibraryPanelState& panel;
  const library::LibraryState& library;
  // The browser's selection and whether the draft holds unsaved edits.
  const std::optional<library::LibraryEntry>& selected;
  bool& metadata_dirty;
  // A library job holds the authoring slot.
  bool library_busy = false;
  std::string current_sound_name;
  // A variation candidate is chosen in the variations window.
  bool candidate_selected = false;
};

// The rail's rows for a search text and a chip (0 to 5, 6 for all).
struct LibraryRows {
  std::vector<const library::LibraryEntry*> user;
  std::vector<std::uint8_t> factory;
  // An entry outside the trash exists, before the search.
  bool has_library_entries = false;
};
LibraryRows filter_library_rows(const library::LibraryState& library, std::string_view search,
                                std::uint8_t category, kit::Language language);

// Whether a rail row is drawn as the open sound. A user row: the entry the
// sound was loaded from (the selected entry when the sound came from no
// entry of the rail), while the shown name is its title. A factory row:
// the factory sound it was loaded from while the shown name is its title;
// a sound from no entry of the rail matches the row's title or its
// document's own name. `shown_name` is what `shown_sound_name` gives; case
// is ignored for A to Z only.
bool user_row_current(const std::optional<LoadedSound>& loaded,
                      const std::optional<library::LibraryEntry>& selected,
                      std::string_view shown_name, const library::LibraryEntry& entry);
bool factory_row_current(const std::optional<LoadedSound>& loaded, std::string_view shown_name,
                         std::uint8_t sound, std::string_view document_name);

// Whether a user sound is listed under a category chip (0 to 5; 6, All,
// lists every sound): one of its tags names the category, in English or
// as the chip reads, ignoring case. An untagged sound is listed under All
// only.
bool user_entry_in_category(const library::LibraryEntry& entry, std::uint8_t category,
                            kit::Language language);

// The search text trimmed of Unicode white space and lower-cased.
std::string library_query(std::string_view search);

// Equal when A to Z match a to z and every other byte matches exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The rail: title row, search field, chips and the two sections in the
// scroll area "vt-browser-sounds-list".
void draw_library_browser_column(ui::Ui& ui, LibraryViewFrame& frame);
// The rail list's entries top to bottom: gaps, captions, the empty state,
// rows (their index in the filtered rows) and "No matching sounds".
struct BrowserItem {
  enum class Kind : std::uint8_t { Space, Caption, Empty, User, Factory, NoMatch };
  Kind kind = Kind::Space;
  // Before the list's item spacing of 2 is added.
  float height = 0.0f;
  std::size_t index = 0;
  // Captions and the two notes.
  std::string text;
};
std::vector<BrowserItem> library_browser_items(const LibraryRows& rows, std::string_view query,
                                               std::uint8_t category, kit::Language language);

// The two sections (or "No matching sounds") for rows already filtered.
void draw_library_browser(ui::Ui& ui, LibraryViewFrame& frame, const LibraryRows& rows,
                          std::string_view query);

// A 26-point selectable row: its response.
ui::Response draw_list_row(ui::Ui& ui, ui::Id id, std::string_view text, bool selected,
                           bool enabled);
void draw_library_empty_state(ui::Ui& ui, kit::Language language);
// Sets `category` when a chip is clicked.
void draw_library_category_chips(ui::Ui& ui, kit::Language language, std::uint8_t& category);
// "Import preset", "Refresh", "Change folder": kinds 12, 4 and 3.
void draw_library_toolbar(ui::Ui& ui, LibraryViewFrame& frame, bool blocked);
// "This sound was deleted." with "Undo delete" (kind 14).
void draw_deleted_sound_notice(ui::Ui& ui, LibraryViewFrame& frame);

// The "Save sound" modal while `save_dialog_open`, the "My Sounds" window
// while `window_open`.
void draw_save_sound_modal(ui::Context& context, LibraryViewFrame& frame);

// The window's default, minimum and maximum sizes on a screen this large.
struct LibraryWindowSizes {
  ui::Vec2 preferred;
  ui::Vec2 minimum;
  ui::Vec2 maximum;
};
LibraryWindowSizes library_window_sizes(bool has_folder, ui::Vec2 screen);

// The window's list of entries in an area `width` by `height`: the framed
// scroll area "library-list" of 28-point rows, only the visible ones drawn,
// or the empty state; at least 120 by 100.
void draw_library_list(ui::Ui& ui, LibraryViewFrame& frame,
                       const std::vector<const library::LibraryEntry*>& entries, float width,
                       float height);

// The window's list column width for an available width.
float library_list_column_width(float available);

// The window's listed entries: not hidden, favourites when asked, every
// search word in the entry's search text.
bool library_entry_matches(const library::LibraryEntry& entry, const LibraryPanelState& panel,
                           const std::vector<std::string>& terms);
std::vector<std::string> library_search_terms(std::string_view query);

}  // namespace veltrane::app
