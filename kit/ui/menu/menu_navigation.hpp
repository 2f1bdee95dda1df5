// Keyboard navigation of the kit's menus: the records kept per menu and per
// menu bar in temporary GUI memory, the row registry that rows fill in while
// a menu body is drawn, the choice of the next row, the steps before and
// after each menu body, opening and closing a menu by key and moving across
// the bar by key. UI thread, inside a pass; each record is read, changed and
// written back within one call.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/geometry.hpp"
#include "kit/ui/toolkit/id.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::kit {

using ui::Context;
using ui::Id;
using ui::Response;
using ui::Ui;

inline constexpr const char* kMenuNavigationKey = "vevud-menu-navigation";
inline constexpr const char* kMenuBarNavigationKey = "vevud-menu-bar-navigation";
// Menus are never narrower than this.
inline constexpr float kMenuMinimumWidth = 232.0f;

// One row of a menu or one heading of a bar, in drawing order.
struct MenuRowEntry {
  Id id;
  bool enabled = false;
  friend bool operator==(const MenuRowEntry&, const MenuRowEntry&) = default;
};

enum class MenuFocusEnd : std::uint8_t { First = 0, Last = 1, None = 2 };

struct MenuNavigationState {
  std::vector<MenuRowEntry> rows;
  std::uint64_t pass = 0;
  Id bar_id;
  float widest_row = 0.0f;
  float remembered_width = 0.0f;
  bool keyboard_active = false;
  bool closed_by_keyboard = false;
  MenuFocusEnd pending_focus = MenuFocusEnd::None;
};

enum class MenuHoverSwitch : std::uint8_t { Deferred = 0, Immediate = 1, None = 2 };

struct MenuBarNavigationState {
  std::vector<MenuRowEntry> headings;
  Id hover_target;
  MenuHoverSwitch hover_switch = MenuHoverSwitch::None;
  std::uint64_t pass = 0;
  Id pending_open;
  Id deferred_focus_menu;
  Id deferred_focus_target;
  std::optional<ui::Vec2> last_pointer;
};

// The bar's headings as registered in its previous pass.
struct MenuCompleteList {
  std::vector<MenuRowEntry> headings;
};

// The bar heading a menu chain descends from.
struct MenuRootHeading {
  Id id;
};

struct MenuBodyContext {
  Id button_id;
  Id popup_id;
  Id parent_menu_id;  // none for a top-level menu
  Id bar_id;          // none when the heading is not in a bar
};

// ---- ids ----------------------------------------------------------------------

Id kit_menu_navigation_id(Id popup);
Id kit_menu_root_heading_id(Id popup);
Id kit_menu_bar_navigation_id(Id bar);
Id kit_menu_complete_list_id(Id bar);
Id kit_menu_heading_popup_id(Id heading);
Id kit_menu_submenu_id(Id button);

// ---- records (defaults when missing) -------------------------------------------

MenuNavigationState kit_menu_navigation_state(const Context& context, Id popup);
void kit_menu_store_navigation_state(Context& context, Id popup, MenuNavigationState state);
MenuBarNavigationState kit_menu_bar_navigation_state(const Context& context, Id bar);
void kit_menu_store_bar_navigation_state(Context& context, Id bar, MenuBarNavigationState state);
std::optional<std::vector<MenuRowEntry>> kit_menu_complete_list(const Context& context, Id bar);
std::optional<Id> kit_menu_root_heading(const Context& context, Id popup);

// ---- interfaces -----------------------------------------------------------------

float kit_menu_remembered_width(const Context& context, Id popup);
void with_kit_menu_navigation(const Ui& ui, const Response& row);
void kit_menu_record_row_width(const Ui& ui, float width);

enum class MenuPickMode : std::uint8_t { First = 0, Last = 1, Step = 2 };
std::optional<Id> kit_menu_pick_row(const std::vector<MenuRowEntry>& rows,
                                    std::optional<Id> current, MenuPickMode mode, bool backward);

MenuFocusEnd kit_menu_open_key(Ui& ui, const Response& button, bool in_menu, bool& opened);
void kit_menu_begin_keyboard_open(Context& context, Id popup, MenuFocusEnd end);
void kit_menu_open_by_key(Ui& ui, const Response& button, bool in_menu, Id popup, bool opened);
void kit_menu_keep_submenu_open(Ui& ui, Id submenu, bool activated_by_keyboard, bool was_open);
void kit_menu_body_begin(Ui& ui, const MenuBodyContext& menu);
void kit_menu_body_end(Ui& ui, const MenuBodyContext& menu);
void kit_menu_apply_state(Ui& ui, const MenuBodyContext& menu);
void kit_menu_bar_keyboard_step(Ui& ui, const MenuBodyContext& menu, bool backward);
// Left and Right on a focused heading, before the bar draws its headings.
void kit_menu_bar_heading_keys(Context& context, MenuBarNavigationState& bar);
void kit_menu_focus_widget(Context& context, Id id);
// The pointer moved in this pass (the toolkit's pointer delta is not zero).
bool kit_menu_pointer_moved(const Context& context);

std::optional<Id> kit_menu_open_submenu_of(const Context& context, Id menu);
void kit_menu_set_open_submenu(const Ui& ui, Id submenu);
void kit_menu_clear_open_submenu(Context& context, Id menu);

// ---- by navigation id, for the program shell's menu bodies ------------------------

std::optional<MenuNavigationState> kit_menu_navigation_read(const Context& context, Id navigation);
void kit_menu_navigation_store(Context& context, Id navigation, MenuNavigationState state);
// Read-modify-write of one field (the default record when none is stored).
void kit_menu_navigation_width_store(Context& context, Id navigation, float width);
void kit_menu_navigation_mode_store(Context& context, Id navigation, MenuFocusEnd pending);
// The root heading stored for `parent_menu`; none stored gives the empty id.
Id kit_menu_root_heading_get(const Context& context, Id parent_menu);
void kit_menu_root_heading_store(Context& context, Id navigation, Id heading);
// Appends (or updates) a heading of the bar's record.
void kit_menu_bar_navigation_update(Context& context, Id bar, Id heading, bool enabled);

}  // namespace veltrane::kit
