// Small label tables and wrappers of the program's views: parameter unit and
// scale labels, library category labels, the main menu titles, the icons of
// menu rows, and frames that hand their content to the calling view.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/state/shell/frame_output.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/menu/menu.hpp"

namespace veltrane::app {

// Simplified Chinese for 1, English for any other byte.
kit::Language view_language(std::uint8_t language);
// The catalogue text of `key` (an English phrase looks itself up).
std::string_view view_text(kit::Language language, std::string_view key);

std::string_view parameter_unit_label(synth::ParameterUnit unit, kit::Language language);
std::string_view parameter_scale_label(synth::ParameterScale scale, kit::Language language);

inline constexpr std::size_t kBrowserCategoryCount = 6;
// "Poly", "Bass", "Lead", "Pad", "Motion", "FX" (0 to 5); a category with no
// catalogue entry shows its English word.
std::string_view browser_category_label(std::uint8_t category, kit::Language language);

struct MenuTitle {
  std::string_view key;
  std::string_view name;
};
// In the bar's order, left to right.
inline constexpr std::array<MenuTitle, 7> kMenuTitles{{{"menu.file", "menu-file"},
                                                       {"menu.edit", "menu-edit"},
                                                       {"menu.sound", "menu-sound"},
                                                       {"menu.design", "menu-design"},
                                                       {"menu.perform", "menu-perform"},
                                                       {"menu.view", "menu-view"},
                                                       {"menu.help", "menu-help"}}};

// A bar heading with its catalogue text, recorded under the title's name.
ui::Response menu_title_show(ui::Ui& ui, const MenuTitle& title, kit::Language language,
                             FrameOutput& output, const kit::MenuBody& body);

// The icon of a window row and of an action row, by widget id.
kit::KitIcon window_row_icon(std::string_view widget_id);
kit::KitIcon action_row_icon(std::string_view widget_id);

// The width of a category tab for a text this wide.
float browser_category_tab_width(float text_width);
ui::Response browser_category_tab_paint(ui::Ui& ui, std::string_view text, bool selected);

using ViewContent = std::function<void(ui::Ui&)>;

// The sound list area of the library browser ("vt-browser-sounds-list").
void browser_sounds_list_show(ui::Ui& ui, float height, const ViewContent& rows);
// The value column of a variation form row for this available width.
float variation_value_width(float available);
void variation_form_row_show(ui::Ui& ui, const std::function<void(ui::Ui&, float)>& row);
// Whether the sound editor's toolbar lays out narrow at this width.
bool sound_editor_toolbar_narrow(float available);
void sound_editor_toolbar_show(ui::Ui& ui, FrameOutput& output,
                               const std::function<void(ui::Ui&, bool)>& content);
void library_panel_frame_show(ui::Ui& ui, const ViewContent& content);

}  // namespace veltrane::app
