// The toolkit's menus: a menu bar scope, heading popups below their button,
// submenu popups beside their row, the open-submenu record of each menu, and
// the close-on-click rule. Menus are floating windows of their own layer
// above the areas; only one top-level menu is open per context. What a UI is
// (bar, menu, popup) and how clicks close it travel as UI tags, so "inside a
// menu" is decided by walking outward from any scope. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::ui {

enum class PopupCloseBehavior : std::uint8_t {
  // Any primary click closes the menu, inside or outside it.
  CloseOnClick,
  CloseOnClickOutside,
  IgnoreClicks,
};

// The menu configuration a UI may carry (tag "veltrane.menu-config").
struct MenuConfig {
  bool bar = false;
  PopupCloseBehavior close_behavior = PopupCloseBehavior::CloseOnClick;
};

enum class MenuUiKind : std::uint8_t { Bar, Menu, Popup };

// Carried by the root UI of every menu bar, menu and popup (tag
// "veltrane.menu-root").
struct MenuRoot {
  MenuUiKind kind = MenuUiKind::Menu;
  Id id;        // the UI's own id (for a menu: its popup id)
  Id top_menu;  // the top-level popup of the chain (none for a bar)
};

inline constexpr const char* kMenuConfigTag = "veltrane.menu-config";
inline constexpr const char* kMenuRootTag = "veltrane.menu-root";

// Walking outward, the first UI that carries a menu configuration or is a
// menu or popup UI decides: a configuration counts unless it is a bar's; a
// menu or popup UI without one counts. No such UI: not in a menu.
bool is_inside_menu(const Ui& ui);
// The innermost enclosing menu, popup or bar UI (none: the outermost UI).
const Ui& menu_root_ui(const Ui& ui);
std::optional<MenuRoot> menu_root_of(const Ui& ui);
// The nearest configuration outward, or the default one.
MenuConfig menu_config_of(const Ui& ui);

// A menu bar across `ui`: `body` adds headings left to right in a scope that
// carries the bar's configuration. Returns the bar UI's id.
Id menu_bar(Ui& ui, const UiBody& body);

// ---- top-level menus --------------------------------------------------------

// Opening replaces any other open top-level menu.
void open_menu_popup(Context& context, Id popup);
void close_menu_popup(Context& context, Id popup);
bool is_menu_popup_open(const Context& context, Id popup);
std::optional<Id> open_menu_popup_id(const Context& context);

struct MenuPopupOptions {
  PopupCloseBehavior close_behavior = PopupCloseBehavior::CloseOnClick;
  // Clicks do not close the menu in this pass (the click that opened it).
  bool ignore_clicks_this_pass = false;
  // Show even when closed, so that the menu is laid out once.
  bool force_show = false;
  // The menu's own look: its margin, window fill and stroke, corner radius
  // and shadow come from it, and its root UI runs with it. None: the
  // context's style.
  StyleHandle style;
};

// Shows the top-level menu `popup` below `anchor` while it is open. The body
// runs in the menu's root UI; a menu that was not shown in the previous pass
// lays out once without painting (its sizing pass). Returns whether it was
// shown. Clicks close it at the end, as `options` says.
bool menu_popup_below(Context& context, Id popup, const Response& anchor,
                      const MenuPopupOptions& options, const UiBody& body);

// Closes the menu chain that `ui` belongs to.
void close_enclosing_menu(const Ui& ui);

// ---- submenus ---------------------------------------------------------------

// The open submenu of `menu`, unless it was not shown in the previous pass.
std::optional<Id> open_submenu_of(const Context& context, Id menu);
void set_open_submenu(Context& context, Id menu, Id submenu);
void clear_open_submenu(Context& context, Id menu);
// Keeps `submenu` as the open submenu of `menu` for the next pass.
void mark_submenu_shown(Context& context, Id menu, Id submenu);

// The submenu behaviour of a button already added to `ui` (inside a menu):
// hovering or clicking it opens `submenu`, a pointer resting elsewhere in the
// parent menu closes it; while open the submenu is shown beside the button.
// Returns whether it was shown.
bool submenu_popup(Ui& ui, const Response& button, Id submenu, const UiBody& body);

// ---- shortcuts ----------------------------------------------------------------

struct KeyboardShortcut {
  Modifiers modifiers;
  Key key = 0;
  friend bool operator==(const KeyboardShortcut&, const KeyboardShortcut&) = default;
};

// The platform's text of a shortcut, as menus show it: "Ctrl+Shift+S",
// "Ctrl+,".
std::string shortcut_text(const KeyboardShortcut& shortcut);

// ---- layers -----------------------------------------------------------------

// Puts the menu window of `popup` (top-level or submenu) above every other.
void raise_menu(Context& context, Id popup);
// Puts the menus shown so far in this pass, with their shadows, back above
// every other window, keeping their order: a floating area shown after
// them brings itself to the front and would otherwise cover an open menu.
void raise_shown_menus(Context& context);
// The menu's rectangle as last laid out; none before its first layout.
std::optional<Rect> menu_area_rect(const Context& context, Id popup);
// The size the menu's window takes when it is next shown, fitted to what it
// laid out last; none before its first layout. Right after the hidden first
// layout the last rectangle is not yet the menu's size, this is.
std::optional<Vec2> menu_fitted_size(const Context& context, Id popup);

}  // namespace veltrane::ui
