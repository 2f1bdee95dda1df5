/*
 * Turns one host key message, a UTF-16 unit plus a virtual key code, into GUI input events: a copy
 * or cut request, or else a key event, text or both. Shortcuts are matched on the folded unit,
 * while text is built from the raw one. A character beyond U+FFFF arrives as two presses, so calls
 * must come in arrival order and share one state.
 */
#include "app/plugin/view/key_translation.hpp"

#include <string>

namespace veltrane::plugin::view {
namespace {

std::optional<input::Key> key_of_code(std::int16_t code) {
  namespace k = input::keys;
  switch (code) {
    case host_keys::kBack:
      return k::kBackspace;
    case host_keys::kTab:
      return k::kTab;
    case host_keys::kReturn:
    case host_keys::kEnter:
      return k::kEnter;
    case host_keys::kEscape:
      return k::kEscape;
    case host_keys::kEnd:
      return k::kEnd;
    case host_keys::kHome:
      return k::kHome;
    case host_keys::kLeft:
      return k::kLeft;
    case host_keys::kUp:
      return k::kUp;
    case host_keys::kRight:
      return k::kRight;
    case host_keys::kDown:
      return k::kDown;
    case host_keys::kPageUp:
      return k::kPageUp;
    case host_keys::kPageDown:
      return k::kPageDown;
    case host_keys::kInsert:
      return k::kInsert;
    case host_keys::kDelete:
      return k::kDelete;
    default:
      return std::nullopt;
  }
}

void add_code_point(std::vector<input::InputEvent>& events, char32_t c) {
  // Control characters, DEL and the C1 range give no text, so a Return or Tab press yields its key
  // event alone.
  if (c < 32 || (c >= 127 && c <= 159)) return;
  std::string text;
  append_utf8(text, c);
  events.push_back(input::TextEvent{std::move(text)});
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    // Three bytes hold 4 + 6 + 6 bits: U+20AC gives 0xE2, 0x82, 0xAC.
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

std::optional<char16_t> key_fold(char16_t unit) noexcept {
  switch (unit) {
    case 0x01:
      return u'a';
    case 0x03:
      return u'c';
    case 0x16:
      return u'v';
    case 0x18:
      return u'x';
    case 0x19:
      return u'y';
    case 0x1a:
      return u'z';
    default:
      break;
  }
  if (unit >= u'A' && unit <= u'Z') return static_cast<char16_t>(unit - u'A' + u'a');
  if (unit >= 0xd800 && unit <= 0xdfff) return std::nullopt;
  return unit;
}

std::vector<input::InputEvent> host_key_translate(KeyTranslationState& state, char16_t key,
                                                  std::int16_t key_code,
                                                  const input::Modifiers& modifiers, bool pressed) {
  std::vector<input::InputEvent> events;
  const std::optional<char16_t> folded = key_fold(key);
  if (pressed && !modifiers.alt) {
    // Ctrl+C matches whether the host sends 0x03, 'C' or 'c', since all fold to 'c'. Only the
    // press becomes a request; the release goes on below as a plain key event.
    if (modifiers.ctrl && (key_code == host_keys::kInsert || folded == u'c')) {
      events.push_back(input::CopyEvent{});
      return events;
    }
    if ((modifiers.ctrl && folded == u'x') || (modifiers.shift && key_code == host_keys::kDelete)) {
      events.push_back(input::CutEvent{});
      return events;
    }
  }
  std::optional<input::Key> gui_key = key_of_code(key_code);
  // The key code wins; the character is consulted only when the code names no key. Letters other
  // than these six give no key event and reach the GUI as text alone.
  if (!gui_key && folded) {
    switch (*folded) {
      case u'a':
      case u'c':
      case u'v':
      case u'x':
      case u'y':
      case u'z':
        // Relies on the Key values of these letters being their lower-case character codes.
        gui_key = static_cast<input::Key>(*folded);
        break;
      default:
        break;
    }
  }
  if (gui_key) {
    input::Modifiers held;
    held.alt = modifiers.alt;
    held.ctrl = modifiers.ctrl;
    held.shift = modifiers.shift;
    held.command = modifiers.ctrl;
    events.push_back(input::KeyEvent{*gui_key, 0, pressed, false, held});
  }
  // Releases leave before the surrogate state is touched, so releasing the first half between two
  // presses does not break the pair.
  if (!pressed) return events;
  if (modifiers.alt || modifiers.ctrl) {
    state = {};
    return events;
  }
  if (state.surrogate_pending) {
    state.surrogate_pending = false;
    if (key >= 0xdc00 && key <= 0xdfff) {
      // For 0xD83D then 0xDE00: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600.
      add_code_point(events, 0x10000 + (char32_t{state.high_surrogate} - 0xd800) * 0x400 +
                                 (char32_t{key} - 0xdc00));
      return events;
    }
    // The waiting half got no partner: it becomes U+FFFD, and the current unit is then handled on
    // its own below.
    add_code_point(events, 0xfffd);
  }
  if (key >= 0xd800 && key <= 0xdbff) {
    state.surrogate_pending = true;
    state.high_surrogate = key;
  } else if (key >= 0xdc00 && key <= 0xdfff) {
    add_code_point(events, 0xfffd);
  } else {
    add_code_point(events, key);
  }
  return events;
}

}  // namespace veltrane::plugin::view
