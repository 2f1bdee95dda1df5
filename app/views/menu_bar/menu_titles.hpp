// The headings of the main menu bar and the icons of its rows.
#pragma once

#include <array>
#include <string_view>

#include "app/state/shell/frame_output.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/menu/menu.hpp"

namespace veltrane::app {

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

}  // namespace veltrane::app
