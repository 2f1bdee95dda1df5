// The kit's menus on top of the toolkit's: the menu bar's pass (switching the
// open menu when the pointer moves onto another heading, and undoing a switch
// onto a heading that turns out disabled), the menu button that serves bar
// headings and submenu rows alike, the popup frame content that measures a
// menu before it is shown and runs its body under the opener's theme, and the
// menu row with its label, shortcut, icon or check mark, disabled, danger and
// warning looks, hover fade and focus outline. UI thread, inside a pass.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kit/ui/icons/icons.hpp"
#include "kit/ui/menu/menu_navigation.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/menu.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::kit {

// Label 13 points, shortcut 12, rows 28 high and at least 200 wide; the icon
// box is centred 15 from the left edge and the label starts at 30.
inline constexpr float kMenuRowHeight = 28.0f;
inline constexpr float kMenuRowMinimumWidth = 200.0f;
inline constexpr float kMenuRowReserve = 64.0f;

struct MenuRow {
  std::string label;
  std::optional<ui::KeyboardShortcut> shortcut;
  bool enabled = true;
  bool check_mark = false;
  bool danger = false;
  std::uint8_t intent = 0;  // 1: warning
  KitIcon icon = KitIcon::None;
};

MenuRow kit_menu_row_new(std::string label);
ui::Response kit_menu_item_show(Ui& ui, bool enabled, MenuRow row);
ui::Response kit_menu_item_paint(MenuRow row, Ui& ui);
void kit_menu_row_widget_info(const ui::Response& response, const Ui& ui, const MenuRow& row);

using MenuStyleModifier = std::function<void(ui::Style&)>;

// Runs the bar's pass around `content`, which adds the headings.
void kit_menu_bar_show(Ui& ui, const MenuStyleModifier& style_modifier, const ui::UiBody& content);

using MenuBody = std::function<void(Ui&, const MenuBodyContext&)>;

struct KitMenuButtonOutput {
  ui::Response response;
  bool shown = false;  // the menu's body ran in this pass
};

// A bar heading outside a menu, a submenu row inside one.
KitMenuButtonOutput kit_menu_button_show_body(Ui& ui, std::string_view label, const MenuBody& body);

template <class R>
struct KitMenuButtonResult {
  ui::Response response;
  std::optional<R> inner;  // the body's result when the menu was shown
};

template <class Body>
auto kit_menu_button_show(Ui& ui, std::string_view label, Body&& body) {
  using R = std::invoke_result_t<Body&, Ui&, const MenuBodyContext&>;
  if constexpr (std::is_void_v<R>) {
    return kit_menu_button_show_body(ui, label, body).response;
  } else {
    std::optional<R> inner;
    auto out =
        kit_menu_button_show_body(ui, label, [&](Ui& menu_ui, const MenuBodyContext& context) {
          inner.emplace(body(menu_ui, context));
        });
    return KitMenuButtonResult<R>{out.response, std::move(inner)};
  }
}

struct MenuHeadingPopupOptions {
  ui::PopupCloseBehavior close_behavior = ui::PopupCloseBehavior::CloseOnClick;
  bool activated_by_keyboard = false;
  bool clicked = false;
  bool force_show = false;
};

// The heading's menu below its button; a click or a keyboard activation
// toggles it, and that pass's clicks do not close it. Returns whether the
// menu was shown.
bool kit_menu_heading_popup(Context& context, const ui::Response& heading, Id popup,
                            const MenuHeadingPopupOptions& options, const ui::UiBody& content);
void kit_menu_heading_focus_outline(Ui& ui, const ui::Response& heading, const KitTheme& theme,
                                    bool was_open);

}  // namespace veltrane::kit
