/*
 * Pure helpers over input events: a fallback from logical to physical keys, the matching of
 * shortcut modifiers, and access to the modifiers inside an event.
 */
#include "platform/input/input_event.hpp"

namespace veltrane::input {

PhysicalKey default_physical_key(Key key) {
  // Scancodes are USB usage ids: letters from 4, digits from 30 ("1") to 39 ("0").
  if (key >= 'a' && key <= 'z') return 4 + (key - 'a');
  if (key >= '1' && key <= '9') return 30 + (key - '1');
  // Zero needs its own case because its scancode follows that of 9: the formula above gives 38 for
  // '9'.
  if (key == '0') return 39;
  switch (key) {
    case keys::kEnter:
      return 40;
    case keys::kEscape:
      return 41;
    case keys::kBackspace:
      return 42;
    case keys::kTab:
      return 43;
    case keys::kSpace:
      return 44;
    case keys::kComma:
      return 54;
    case keys::kInsert:
      return 73;
    case keys::kHome:
      return 74;
    case keys::kPageUp:
      return 75;
    case keys::kDelete:
      return 76;
    case keys::kEnd:
      return 77;
    case keys::kPageDown:
      return 78;
    case keys::kRight:
      return 79;
    case keys::kLeft:
      return 80;
    case keys::kDown:
      return 81;
    case keys::kUp:
      return 82;
    case keys::kKeypadEnter:
      return 88;
    default:
      return 0;
  }
}

bool matches_logically(const Modifiers& pattern, const Modifiers& held) {
  if (pattern.alt && !held.alt) return false;
  if (pattern.shift && !held.shift) return false;
  if (pattern.mac_cmd) return held.mac_cmd && held.ctrl == pattern.ctrl;
  // Tested before command, so a pattern with ctrl alone tolerates a held command. A pattern with
  // command alone likewise accepts ctrl and command held together, while a pattern with neither
  // refuses both.
  if (pattern.ctrl) return held.ctrl && (!pattern.command || held.command);
  if (pattern.command) return held.command;
  return !held.ctrl && !held.command;
}

// The result points into `event` and is valid only while that event lives and keeps its
// alternative. Scroll events give null although they carry modifiers.
const Modifiers* event_modifiers(const InputEvent& event) {
  if (const auto* key = std::get_if<KeyEvent>(&event)) return &key->modifiers;
  if (const auto* button = std::get_if<PointerButtonEvent>(&event)) return &button->modifiers;
  return nullptr;
}

}  // namespace veltrane::input
