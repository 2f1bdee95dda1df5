/*
 * Draws a bar heading and finds row icons by widget id. The icon tables depend on the ids used by
 * the menu code, so renaming an id there without changing it here silently turns its icon into the
 * default.
 */
#include "app/views/menu_bar/menu_titles.hpp"

#include <cstddef>

#include "app/views/common/view_text.hpp"

namespace veltrane::app {
namespace {

struct RowIcon {
  std::string_view id;
  kit::KitIcon icon;
};
// Ids of rows that open a window, kept apart from the action rows because each table has its own
// lookup function.
constexpr std::array<RowIcon, 10> kWindowIcons{{{"connections-open", kit::KitIcon::Cable},
                                                {"sources-open", kit::KitIcon::Database},
                                                {"tuning-open", kit::KitIcon::TuningFork},
                                                {"modulation-open", kit::KitIcon::SlidersVertical},
                                                {"variations-open", kit::KitIcon::Shuffle},
                                                {"voice-performance-open", kit::KitIcon::Piano},
                                                {"musical-open", kit::KitIcon::Metronome},
                                                {"performances-open", kit::KitIcon::Record},
                                                {"midi-open", kit::KitIcon::Midi},
                                                {"signals-open", kit::KitIcon::Activity}}};
constexpr std::array<RowIcon, 5> kActionIcons{{{"open", kit::KitIcon::Folder},
                                               {"save", kit::KitIcon::Save},
                                               {"save-as", kit::KitIcon::Save},
                                               {"undo", kit::KitIcon::Undo},
                                               {"redo", kit::KitIcon::Redo}}};
// Used for ids without an entry; "export-preview", for example, is not among the action icons and
// gets this one.
constexpr kit::KitIcon kDefaultRowIcon = kit::KitIcon::Settings;

// Linear search by exact id, first match wins. The size is a template parameter so that both
// tables can share it.
template <std::size_t N>
kit::KitIcon icon_by_id(const std::array<RowIcon, N>& table, std::string_view id) {
  for (const RowIcon& row : table) {
    if (row.id == id) return row.icon;
  }
  return kDefaultRowIcon;
}

}  // namespace

ui::Response menu_title_show(ui::Ui& ui, const MenuTitle& title, kit::Language language,
                             FrameOutput& output, const kit::MenuBody& body) {
  // The response recorded is that of the heading button, not of the menu body it opens.
  const ui::Response response =
      kit::kit_menu_button_show_body(ui, view_text(language, title.key), body).response;
  record_named_widget(output, title.name, response);
  return response;
}

kit::KitIcon window_row_icon(std::string_view widget_id) {
  return icon_by_id(kWindowIcons, widget_id);
}

kit::KitIcon action_row_icon(std::string_view widget_id) {
  return icon_by_id(kActionIcons, widget_id);
}

}  // namespace veltrane::app
