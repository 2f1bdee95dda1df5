/*
 * Gives the shell access to the kit's menu and menu-bar records, mostly by forwarding to the kit,
 * with a few rules added on top. Functions that change single fields here load the whole record,
 * alter it and store it back within the call, so the other fields keep their values. The
 * completion text is kept apart from those records, as a temporary string in GUI memory under an
 * id derived from the parent's.
 */
#include "app/state/shell/menu_memory.hpp"

#include <algorithm>
#include <utility>

namespace veltrane::app {

std::optional<kit::MenuNavigationState> menu_navigation_state_read(const ui::Context& context,
                                                                   ui::Id navigation) {
  return kit::kit_menu_navigation_read(context, navigation);
}

float menu_navigation_width(const kit::MenuNavigationState& state) {
  // A remembered width of 180 reads as 232 and one of 300 stays 300; the record itself is not
  // changed.
  return std::max(state.remembered_width, kit::kMenuMinimumWidth);
}

void menu_navigation_width_store(ui::Context& context, ui::Id navigation, float width) {
  kit::kit_menu_navigation_width_store(context, navigation, width);
}

void menu_navigation_mode_store(ui::Context& context, ui::Id navigation,
                                kit::MenuFocusEnd pending) {
  kit::kit_menu_navigation_mode_store(context, navigation, pending);
}

void menu_navigation_state_touch(ui::Context& context, ui::Id menu) {
  kit::MenuNavigationState state = kit::kit_menu_navigation_state(context, menu);
  state.closed_by_keyboard = true;
  kit::kit_menu_store_navigation_state(context, menu, std::move(state));
}

ui::Id menu_root_heading_get(const ui::Context& context, ui::Id parent_menu) {
  return kit::kit_menu_root_heading_get(context, parent_menu);
}

void menu_root_heading_store(ui::Context& context, ui::Id navigation, ui::Id heading) {
  kit::kit_menu_root_heading_store(context, navigation, heading);
}

MenuBarPeek menu_bar_navigation_peek(ui::Context& context, ui::Id bar) {
  const kit::MenuBarNavigationState state = kit::kit_menu_bar_navigation_state(context, bar);
  // Storing the record back unchanged has an effect: a bar that had none now keeps the default
  // one. This is why a mere peek needs a mutable context.
  kit::kit_menu_store_bar_navigation_state(context, bar, state);
  return {state.pending_open, static_cast<std::uint8_t>(state.hover_switch)};
}

void menu_bar_navigation_update(ui::Context& context, ui::Id bar, ui::Id button, bool enabled) {
  kit::kit_menu_bar_navigation_update(context, bar, button, enabled);
}

bool menu_bar_navigation_store(ui::Context& context, ui::Id bar, bool flag, ui::Id expected_open) {
  kit::MenuBarNavigationState state = kit::kit_menu_bar_navigation_state(context, bar);
  // The comparison protects a newer request: if the caller expects heading A but the bar already
  // waits to open B, nothing is stored and B stays pending. An empty `expected_open` matches a bar
  // with nothing pending, so that call stores and returns true.
  if (flag || state.pending_open != expected_open) return false;
  state.pending_open = ui::Id{};
  kit::kit_menu_store_bar_navigation_state(context, bar, std::move(state));
  return true;
}

void menu_bar_navigation_store_words(ui::Context& context, ui::Id bar, std::uint64_t pass,
                                     std::uint64_t hover_target) {
  kit::MenuBarNavigationState state = kit::kit_menu_bar_navigation_state(context, bar);
  state.pass = pass;
  // Zero means no target and becomes the empty id; any other number is taken as an id's raw value.
  state.hover_target = hover_target == 0 ? ui::Id{} : ui::Id::from_value(hover_target);
  kit::kit_menu_store_bar_navigation_state(context, bar, std::move(state));
}

void store_kit_complete_text(ui::Context& context, ui::Id parent, std::string text) {
  // `kit_complete_text` derives the same child id, so the string "complete" must stay equal in
  // both places.
  context.memory().insert_temp(parent.with("complete"), std::move(text));
}

void store_kit_complete_text_idle(ui::Context& context, ui::Id parent, std::string text) {
  store_kit_complete_text(context, parent, std::move(text));
  // `parent` serves as the bar's id here: the text lies under its "complete" child and the bar's
  // record under `parent` itself, so neither store overwrites the other.
  kit::MenuBarNavigationState state = kit::kit_menu_bar_navigation_state(context, parent);
  state.hover_switch = kit::MenuHoverSwitch::None;
  kit::kit_menu_store_bar_navigation_state(context, parent, std::move(state));
}

std::optional<std::string> kit_complete_text(const ui::Context& context, ui::Id parent) {
  return context.memory().get_temp<std::string>(parent.with("complete"));
}

}  // namespace veltrane::app
