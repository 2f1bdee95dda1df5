// The program's keyboard shortcuts: Ctrl+O open, Ctrl+S save, Ctrl+Shift+S
// save as, Ctrl+Z undo, Ctrl+Shift+Z redo and Ctrl+Comma for the settings.
// A matched press is consumed, so no widget drawn later in the frame sees
// it, and becomes an action of the frame. "Ctrl" is the Command modifier.
#pragma once

#include <cstddef>
#include <vector>

#include "app/state/app_records.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app {

// Named only; app/state/app_action.hpp defines it.
struct AppAction;

struct AppState;

// Save as, save and open, each tested once, in that order.
void consume_file_shortcuts(ui::Context& context, std::vector<AppAction>& actions);
// Redo when Ctrl+Shift+Z was pressed (and something can be redone); only
// without it, undo for Ctrl+Z (when something can be undone).
void consume_undo_redo_shortcuts(ui::Context& context, std::size_t undo_steps,
                                 std::size_t redo_steps, std::vector<AppAction>& actions);
bool consume_settings_shortcut(ui::Context& context);

// What the file and history shortcuts read of the frame when they run.
struct ShortcutGate {
  // The settings, about or document window is open, a close waits for the
  // user, or a sound switch does.
  bool blocked = false;
  std::size_t undo_steps = 0;
  std::size_t redo_steps = 0;
};
// The gate as the state stands now (defined with the frame that calls it).
ShortcutGate shortcut_gate(const AppState& state);

// Unless a text field has the keyboard focus, Ctrl+Comma opens the settings.
void apply_settings_shortcut(ui::Context& context, AppSettings& settings);
// Nothing while the gate is blocked; the history shortcuts also leave a
// focused text field its keys.
void apply_file_and_history_shortcuts(ui::Context& context, const ShortcutGate& gate,
                                      std::vector<AppAction>& actions);

}  // namespace veltrane::app
