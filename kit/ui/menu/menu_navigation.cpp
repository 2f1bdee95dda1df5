#include "kit/ui/menu/menu_navigation.hpp"

#include <algorithm>
#include <cmath>

#include "kit/ui/toolkit/menu.hpp"

namespace veltrane::kit {
namespace {

namespace keys = input::keys;

// A press of `key` without Ctrl or Command, taken from this pass's input.
bool consume(Context& context, ui::Key key) { return context.consume_key(ui::Modifiers{}, key); }

// What a body begin keeps aside for its body end in the same pass.
struct MenuKeptFocus {
  std::uint64_t pass = 0;
  MenuFocusEnd pending = MenuFocusEnd::None;
};

Id kept_focus_id(Id popup) { return kit_menu_navigation_id(popup).with("kept-focus"); }

bool has_row(const std::vector<MenuRowEntry>& rows, Id id) {
  return std::any_of(rows.begin(), rows.end(), [id](const MenuRowEntry& r) { return r.id == id; });
}

void upsert_row(std::vector<MenuRowEntry>& rows, MenuRowEntry entry) {
  for (MenuRowEntry& row : rows) {
    if (row.id == entry.id) {
      row.enabled = entry.enabled;
      return;
    }
  }
  rows.push_back(entry);
}

// The navigation record reached from inside a menu body, when its body began
// in this pass.
std::optional<Id> registry_popup(const Ui& ui) {
  if (!ui::is_inside_menu(ui)) return std::nullopt;
  return ui::menu_root_ui(ui).id();
}

// No focus, the menu's button or one of its rows: the keys are the menu's.
// Focus elsewhere (a text field inside the menu) keeps them for itself.
bool focus_is_menus(const Context& context, const MenuNavigationState& state,
                    const MenuBodyContext& menu) {
  const std::optional<Id> focused = context.focused();
  return !focused || *focused == menu.button_id || has_row(state.rows, *focused);
}

}  // namespace

// ---- ids ----------------------------------------------------------------------

Id kit_menu_navigation_id(Id popup) { return popup.with(kMenuNavigationKey); }
Id kit_menu_root_heading_id(Id popup) { return kit_menu_navigation_id(popup).with("root-heading"); }
Id kit_menu_bar_navigation_id(Id bar) { return bar.with(kMenuBarNavigationKey); }
Id kit_menu_complete_list_id(Id bar) { return kit_menu_bar_navigation_id(bar).with("complete"); }
Id kit_menu_heading_popup_id(Id heading) { return heading.with("popup"); }
Id kit_menu_submenu_id(Id button) { return button.with("submenu"); }

// ---- records --------------------------------------------------------------------

MenuNavigationState kit_menu_navigation_state(const Context& context, Id popup) {
  return kit_menu_navigation_read(context, kit_menu_navigation_id(popup))
      .value_or(MenuNavigationState{});
}

void kit_menu_store_navigation_state(Context& context, Id popup, MenuNavigationState state) {
  kit_menu_navigation_store(context, kit_menu_navigation_id(popup), std::move(state));
}

MenuBarNavigationState kit_menu_bar_navigation_state(const Context& context, Id bar) {
  return context.memory()
      .get_temp<MenuBarNavigationState>(kit_menu_bar_navigation_id(bar))
      .value_or(MenuBarNavigationState{});
}

void kit_menu_store_bar_navigation_state(Context& context, Id bar, MenuBarNavigationState state) {
  context.memory().insert_temp(kit_menu_bar_navigation_id(bar), std::move(state));
}

std::optional<std::vector<MenuRowEntry>> kit_menu_complete_list(const Context& context, Id bar) {
  auto list = context.memory().get_temp<MenuCompleteList>(kit_menu_complete_list_id(bar));
  if (!list) return std::nullopt;
  return std::move(list->headings);
}

std::optional<Id> kit_menu_root_heading(const Context& context, Id popup) {
  auto heading = context.memory().get_temp<MenuRootHeading>(kit_menu_root_heading_id(popup));
  if (!heading) return std::nullopt;
  return heading->id;
}

// ---- rows -------------------------------------------------------------------------

float kit_menu_remembered_width(const Context& context, Id popup) {
  const auto state = kit_menu_navigation_read(context, kit_menu_navigation_id(popup));
  return state ? std::max(state->remembered_width, kMenuMinimumWidth) : kMenuMinimumWidth;
}

void with_kit_menu_navigation(const Ui& ui, const Response& row) {
  const auto popup = registry_popup(ui);
  if (!popup) return;
  Context& context = ui.ctx();
  auto state = kit_menu_navigation_read(context, kit_menu_navigation_id(*popup));
  // Rows drawn outside a body begun in this pass are not collected.
  if (!state || state->pass != context.cumulative_pass_nr()) return;
  upsert_row(state->rows, MenuRowEntry{row.id, row.enabled});
  kit_menu_store_navigation_state(context, *popup, std::move(*state));
}

void kit_menu_record_row_width(const Ui& ui, float width) {
  const auto popup = registry_popup(ui);
  if (!popup || !std::isfinite(width)) return;
  Context& context = ui.ctx();
  auto state = kit_menu_navigation_read(context, kit_menu_navigation_id(*popup));
  if (!state || state->pass != context.cumulative_pass_nr()) return;
  if (width > state->widest_row || std::isnan(state->widest_row)) {
    state->widest_row = width;
    kit_menu_store_navigation_state(context, *popup, std::move(*state));
  }
}

std::optional<Id> kit_menu_pick_row(const std::vector<MenuRowEntry>& rows,
                                    std::optional<Id> current, MenuPickMode mode, bool backward) {
  std::vector<Id> enabled;
  for (const MenuRowEntry& row : rows) {
    if (row.enabled) enabled.push_back(row.id);
  }
  if (enabled.empty()) return std::nullopt;
  switch (mode) {
    case MenuPickMode::First:
      return enabled.front();
    case MenuPickMode::Last:
      return enabled.back();
    case MenuPickMode::Step:
      break;
  }
  const auto at = current ? std::find(enabled.begin(), enabled.end(), *current) : enabled.end();
  // A disabled or foreign widget has focus: start from an end.
  if (at == enabled.end()) return backward ? enabled.back() : enabled.front();
  const auto n = static_cast<std::ptrdiff_t>(enabled.size());
  const std::ptrdiff_t i = at - enabled.begin();
  return enabled[static_cast<std::size_t>(backward ? (i + n - 1) % n : (i + 1) % n)];
}

// ---- opening by key ----------------------------------------------------------------

MenuFocusEnd kit_menu_open_key(Ui& ui, const Response& button, bool in_menu, bool& opened) {
  Context& context = ui.ctx();
  if (!button.enabled || !context.viewport().focused || context.focused() != button.id) {
    return MenuFocusEnd::First;
  }
  if (in_menu) {
    if (consume(context, keys::kRight)) opened = true;
    return MenuFocusEnd::First;
  }
  if (consume(context, keys::kUp)) {
    opened = true;
    return MenuFocusEnd::Last;
  }
  if (consume(context, keys::kDown)) opened = true;
  return MenuFocusEnd::First;
}

void kit_menu_begin_keyboard_open(Context& context, Id popup, MenuFocusEnd end) {
  MenuNavigationState state = kit_menu_navigation_state(context, popup);
  state.keyboard_active = true;
  state.closed_by_keyboard = false;
  state.pending_focus = end;
  kit_menu_store_navigation_state(context, popup, std::move(state));
}

void kit_menu_open_by_key(Ui& ui, const Response& button, bool in_menu, Id popup, bool opened) {
  if (!opened) return;
  Context& context = ui.ctx();
  kit_menu_focus_widget(context, button.id);
  if (in_menu) {
    ui::mark_submenu_shown(context, ui::menu_root_ui(ui).id(), popup);
    kit_menu_set_open_submenu(ui, popup);
  } else {
    ui::open_menu_popup(context, popup);
  }
}

void kit_menu_keep_submenu_open(Ui& ui, Id submenu, bool activated_by_keyboard, bool was_open) {
  if (activated_by_keyboard && was_open) return;
  const auto state = kit_menu_navigation_read(ui.ctx(), kit_menu_navigation_id(submenu));
  if (state && state->keyboard_active && !state->closed_by_keyboard) {
    kit_menu_set_open_submenu(ui, submenu);
  }
}

// ---- the body -----------------------------------------------------------------------

void kit_menu_body_begin(Ui& ui, const MenuBodyContext& menu) {
  Context& context = ui.ctx();
  const std::uint64_t pass = context.cumulative_pass_nr();
  MenuNavigationState state = kit_menu_navigation_state(context, menu.popup_id);
  context.memory().insert_temp(kept_focus_id(menu.popup_id),
                               MenuKeptFocus{pass, state.pending_focus});
  state.rows.clear();
  state.pass = pass;
  state.bar_id = menu.bar_id;
  state.widest_row = 0.0f;
  state.closed_by_keyboard = false;
  state.pending_focus = MenuFocusEnd::None;
  if (kit_menu_pointer_moved(context)) state.keyboard_active = false;
  kit_menu_store_navigation_state(context, menu.popup_id, std::move(state));

  Id root = menu.button_id;
  if (menu.parent_menu_id != Id{}) {
    const Id parent_root = kit_menu_root_heading_get(context, menu.parent_menu_id);
    if (parent_root != Id{}) root = parent_root;
  }
  kit_menu_root_heading_store(context, kit_menu_navigation_id(menu.popup_id), root);
}

void kit_menu_body_end(Ui& ui, const MenuBodyContext& menu) {
  Context& context = ui.ctx();
  const auto stored = kit_menu_navigation_read(context, kit_menu_navigation_id(menu.popup_id));
  MenuNavigationState state = stored.value_or(MenuNavigationState{});
  const auto kept_entry = context.memory().get_temp<MenuKeptFocus>(kept_focus_id(menu.popup_id));
  const MenuFocusEnd kept = kept_entry && kept_entry->pass == context.cumulative_pass_nr()
                                ? kept_entry->pending
                                : MenuFocusEnd::None;

  // Every row is laid out at the widest width any row asked for.
  const float in_force =
      stored ? std::max(state.remembered_width, kMenuMinimumWidth) : kMenuMinimumWidth;
  const float wanted = stored ? std::max(state.widest_row, kMenuMinimumWidth) : kMenuMinimumWidth;
  if (std::abs(wanted - in_force) > 0.5f) {
    state.remembered_width = wanted;
    kit_menu_store_navigation_state(context, menu.popup_id, state);
    if (ui.is_sizing_pass()) {
      context.request_discard("align menu row widths");
    } else {
      context.request_repaint();
    }
  }

  // Keys are left for the pass that will be shown.
  if (ui.is_sizing_pass() || context.will_discard()) {
    MenuFocusEnd pending = kept;
    // A repeated pass gets no events and the next frame has new ones, so
    // Home or End pressed as the menu appears waits here for shown rows.
    if (pending == MenuFocusEnd::None && focus_is_menus(context, state, menu)) {
      if (consume(context, keys::kHome)) {
        pending = MenuFocusEnd::First;
      } else if (consume(context, keys::kEnd)) {
        pending = MenuFocusEnd::Last;
      }
    }
    if (pending != MenuFocusEnd::None)
      kit_menu_navigation_mode_store(context, kit_menu_navigation_id(menu.popup_id), pending);
    return;
  }
  if (consume(context, keys::kEscape)) {
    kit_menu_apply_state(ui, menu);
    return;
  }
  const std::optional<Id> focused = context.focused();
  if (!focus_is_menus(context, state, menu)) return;

  MenuPickMode mode = MenuPickMode::Step;
  bool backward = false;
  if (kept != MenuFocusEnd::None) {
    mode = kept == MenuFocusEnd::First ? MenuPickMode::First : MenuPickMode::Last;
  } else if (consume(context, keys::kHome)) {
    mode = MenuPickMode::First;
  } else if (consume(context, keys::kEnd)) {
    mode = MenuPickMode::Last;
  } else if (consume(context, keys::kUp)) {
    backward = true;
  } else if (consume(context, keys::kDown)) {
    backward = false;
  } else {
    if (consume(context, keys::kLeft)) {
      context.cancel_focus_move();
      if (menu.parent_menu_id != Id{}) {
        kit_menu_apply_state(ui, menu);
      } else {
        kit_menu_bar_keyboard_step(ui, menu, true);
      }
    } else if (consume(context, keys::kRight)) {
      context.cancel_focus_move();
      kit_menu_bar_keyboard_step(ui, menu, false);
    }
    return;
  }
  context.cancel_focus_move();
  const auto pick = kit_menu_pick_row(state.rows, focused, mode, backward);
  MenuNavigationState after = kit_menu_navigation_state(context, menu.popup_id);
  if (pick) {
    kit_menu_focus_widget(context, *pick);
  } else if (kept != MenuFocusEnd::None) {
    after.pending_focus = kept;  // the rows may appear in a later pass
  }
  after.keyboard_active = true;
  kit_menu_store_navigation_state(context, menu.popup_id, std::move(after));
}

void kit_menu_apply_state(Ui& ui, const MenuBodyContext& menu) {
  Context& context = ui.ctx();
  if (menu.parent_menu_id != Id{}) {
    kit_menu_clear_open_submenu(context, menu.parent_menu_id);
  } else {
    ui::close_menu_popup(context, menu.popup_id);
  }
  MenuNavigationState state = kit_menu_navigation_state(context, menu.popup_id);
  state.keyboard_active = false;
  state.closed_by_keyboard = true;
  kit_menu_store_navigation_state(context, menu.popup_id, std::move(state));
  kit_menu_focus_widget(context, menu.button_id);
}

void kit_menu_bar_keyboard_step(Ui& ui, const MenuBodyContext& menu, bool backward) {
  if (menu.bar_id == Id{}) return;
  Context& context = ui.ctx();
  MenuBarNavigationState bar = kit_menu_bar_navigation_state(context, menu.bar_id);
  const auto complete = kit_menu_complete_list(context, menu.bar_id);
  const std::vector<MenuRowEntry>& headings = complete ? *complete : bar.headings;
  Id current = menu.button_id;
  if (menu.parent_menu_id != Id{}) {
    if (const auto root = kit_menu_root_heading(context, menu.parent_menu_id)) current = *root;
  }
  const auto target = kit_menu_pick_row(headings, current, MenuPickMode::Step, backward);
  if (!target) return;
  ui::close_menu_popup(context, kit_menu_heading_popup_id(current));
  bar.pending_open = *target;
  kit_menu_store_bar_navigation_state(context, menu.bar_id, std::move(bar));
  kit_menu_focus_widget(context, *target);
}

void kit_menu_bar_heading_keys(Context& context, MenuBarNavigationState& bar) {
  const std::optional<Id> focused = context.focused();
  if (!focused || !has_row(bar.headings, *focused)) return;
  bool backward = false;
  if (consume(context, keys::kLeft)) {
    backward = true;
  } else if (!consume(context, keys::kRight)) {
    return;
  }
  const auto target = kit_menu_pick_row(bar.headings, focused, MenuPickMode::Step, backward);
  if (!target) return;
  const Id open_popup = kit_menu_heading_popup_id(*focused);
  if (ui::is_menu_popup_open(context, open_popup)) {
    ui::close_menu_popup(context, open_popup);
    bar.pending_open = *target;
  }
  kit_menu_focus_widget(context, *target);
}

bool kit_menu_pointer_moved(const Context& context) {
  const ui::Vec2 delta = context.pointer_delta();
  return delta.x != 0.0f || delta.y != 0.0f;
}

void kit_menu_focus_widget(Context& context, Id id) {
  context.request_focus(id);
  context.request_repaint();
}

// ---- open submenus --------------------------------------------------------------

std::optional<Id> kit_menu_open_submenu_of(const Context& context, Id menu) {
  return ui::open_submenu_of(context, menu);
}

void kit_menu_set_open_submenu(const Ui& ui, Id submenu) {
  ui::set_open_submenu(ui.ctx(), ui::menu_root_ui(ui).id(), submenu);
}

void kit_menu_clear_open_submenu(Context& context, Id menu) {
  ui::clear_open_submenu(context, menu);
}

// ---- by navigation id ---------------------------------------------------------------

std::optional<MenuNavigationState> kit_menu_navigation_read(const Context& context, Id navigation) {
  return context.memory().get_temp<MenuNavigationState>(navigation);
}

void kit_menu_navigation_store(Context& context, Id navigation, MenuNavigationState state) {
  context.memory().insert_temp(navigation, std::move(state));
}

void kit_menu_navigation_width_store(Context& context, Id navigation, float width) {
  MenuNavigationState state =
      kit_menu_navigation_read(context, navigation).value_or(MenuNavigationState{});
  state.remembered_width = width;
  kit_menu_navigation_store(context, navigation, std::move(state));
}

void kit_menu_navigation_mode_store(Context& context, Id navigation, MenuFocusEnd pending) {
  MenuNavigationState state =
      kit_menu_navigation_read(context, navigation).value_or(MenuNavigationState{});
  state.pending_focus = pending;
  kit_menu_navigation_store(context, navigation, std::move(state));
}

Id kit_menu_root_heading_get(const Context& context, Id parent_menu) {
  return kit_menu_root_heading(context, parent_menu).value_or(Id{});
}

void kit_menu_root_heading_store(Context& context, Id navigation, Id heading) {
  context.memory().insert_temp(navigation.with("root-heading"), MenuRootHeading{heading});
}

void kit_menu_bar_navigation_update(Context& context, Id bar, Id heading, bool enabled) {
  MenuBarNavigationState state = kit_menu_bar_navigation_state(context, bar);
  upsert_row(state.headings, MenuRowEntry{heading, enabled});
  kit_menu_store_bar_navigation_state(context, bar, std::move(state));
}

}  // namespace veltrane::kit
