/*
 * Turns command-key presses into queued actions, except for the settings shortcut, which opens its
 * sheet directly. A press that matches is consumed, so the order of the checks decides who gets
 * it: Shift patterns before plain ones, and the focus test between the file keys and the history
 * keys.
 */
#include "app/program_shell/shortcuts.hpp"

#include <array>
#include <utility>

#include "app/state/app_action.hpp"

namespace veltrane::app {
namespace {

ui::Modifiers command_pattern(bool shift) {
  ui::Modifiers pattern;
  pattern.command = true;
  pattern.shift = shift;
  return pattern;
}

bool text_field_focused(const ui::Context& context) { return context.wants_keyboard_input(); }

}  // namespace

void consume_file_shortcuts(ui::Context& context, std::vector<AppAction>& actions) {
  // Shift variants first: an extra Shift still matches the plain pattern.
  const std::array<std::pair<std::pair<bool, ui::Key>, AppActionKind>, 3> table{{
      {{true, input::keys::kS}, AppActionKind::SaveSoundAs},
      {{false, input::keys::kS}, AppActionKind::SaveSound},
      {{false, input::keys::kO}, AppActionKind::OpenSound},
  }};
  for (const auto& [shortcut, kind] : table) {
    // Command+Shift+S matches the first row and is used up there, so the plain row below finds no
    // press and the sound is not saved twice.
    if (context.consume_key(command_pattern(shortcut.first), shortcut.second)) {
      actions.push_back(app_action(kind));
    }
  }
}

void consume_undo_redo_shortcuts(ui::Context& context, std::size_t undo_steps,
                                 std::size_t redo_steps, std::vector<AppAction>& actions) {
  if (context.consume_key(command_pattern(true), input::keys::kZ)) {
    // The press is taken either way; it never falls back to undo.
    if (redo_steps > 0) actions.push_back(app_action(AppActionKind::Redo));
    return;
  }
  // The key is consumed before the count is tested, so with no undo steps the press is still taken
  // and has no effect.
  if (context.consume_key(command_pattern(false), input::keys::kZ) && undo_steps > 0) {
    actions.push_back(app_action(AppActionKind::Undo));
  }
}

bool consume_settings_shortcut(ui::Context& context) {
  return context.consume_key(command_pattern(false), input::keys::kComma);
}

void apply_settings_shortcut(ui::Context& context, AppSettings& settings) {
  if (text_field_focused(context)) return;
  if (consume_settings_shortcut(context)) settings.overlay_first = 1;
}

void apply_file_and_history_shortcuts(ui::Context& context, const ShortcutGate& gate,
                                      std::vector<AppAction>& actions) {
  // Returns before consuming, so the presses stay available to the widgets drawn later.
  if (gate.blocked) return;
  // File shortcuts work even while a text field is being edited. Undo and redo come after the
  // focus test, which leaves those keys to the field.
  consume_file_shortcuts(context, actions);
  if (text_field_focused(context)) return;
  consume_undo_redo_shortcuts(context, gate.undo_steps, gate.redo_steps, actions);
}

}  // namespace veltrane::app
