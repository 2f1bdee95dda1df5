// The shell's accessors of the kit's menu records in GUI memory: a menu's
// navigation record (rows, pass, opener, widths, keyboard flags and the
// pending focus step), the root heading of a menu chain, and the menu bar's
// record. The shell reads the kit's records as they are: its frame is the
// record's pass, its opener the bar id, its width the remembered width read
// as at least 232, its pending step the pending focus. Each accessor reads
// and writes within the call. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/ui/menu/menu_navigation.hpp"

namespace veltrane::app {

std::optional<kit::MenuNavigationState> menu_navigation_state_read(const ui::Context& context,
                                                                   ui::Id navigation);
// The remembered width, at least the kit's menu width.
float menu_navigation_width(const kit::MenuNavigationState& state);
void menu_navigation_width_store(ui::Context& context, ui::Id navigation, float width);
void menu_navigation_mode_store(ui::Context& context, ui::Id navigation, kit::MenuFocusEnd pending);
// Sets the keyboard-close flag of the menu's record (the default record
// when none is stored) and stores it back.
void menu_navigation_state_touch(ui::Context& context, ui::Id menu);

// The empty id when none is stored.
ui::Id menu_root_heading_get(const ui::Context& context, ui::Id parent_menu);
void menu_root_heading_store(ui::Context& context, ui::Id navigation, ui::Id heading);

// The bar's open menu is the heading it opens next; its state byte the
// pointer switch (2 when idle).
struct MenuBarPeek {
  ui::Id open_menu;
  std::uint8_t state = 2;
};
// Creates and keeps the default record when none exists.
MenuBarPeek menu_bar_navigation_peek(ui::Context& context, ui::Id bar);
void menu_bar_navigation_update(ui::Context& context, ui::Id bar, ui::Id button, bool enabled);
// Clears the open menu when `flag` is false and the open menu is
// `expected_open`; returns whether it stored.
bool menu_bar_navigation_store(ui::Context& context, ui::Id bar, bool flag, ui::Id expected_open);
// Replaces the bar's two words that change each pass: the pass and the
// pointer switch's target.
void menu_bar_navigation_store_words(ui::Context& context, ui::Id bar, std::uint64_t pass,
                                     std::uint64_t hover_target);
// A copy of `text` under the parent's id and "complete"; the second form
// also sets the bar's state byte to idle.
void store_kit_complete_text(ui::Context& context, ui::Id parent, std::string text);
void store_kit_complete_text_idle(ui::Context& context, ui::Id parent, std::string text);
std::optional<std::string> kit_complete_text(const ui::Context& context, ui::Id parent);

}  // namespace veltrane::app
