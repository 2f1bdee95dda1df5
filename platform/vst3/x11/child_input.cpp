// The child window's pieces that need no X server: the event collector, the
// key table and the clipboard's text rules.
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/vst3/x11/native_child.hpp"

namespace veltrane::x11 {

// The switch has no default, so a compiler that checks enum switches can report a kind added
// later. Only Protocol breaks out to the last return, where the detail text is appended.
std::string NativeChildError::message() const {
  switch (kind) {
    case NativeChildErrorKind::WrongThread:
      return "Native child operation requires its UI thread";
    case NativeChildErrorKind::InvalidParent:
      return "Native parent window is invalid";
    case NativeChildErrorKind::DimensionsExceeded:
      return "Native child dimensions exceed the supported limits";
    case NativeChildErrorKind::InvalidScale:
      return "Native child scale must be positive and finite";
    case NativeChildErrorKind::PixelCountMismatch:
      return fmt::format("Native child expected {} pixels, received {}", expected, received);
    case NativeChildErrorKind::WindowDestroyed:
      return "Native child window was destroyed";
    case NativeChildErrorKind::PresentationAllocationFailed:
      return "Native child presentation allocation failed";
    case NativeChildErrorKind::ClipboardTooLarge:
      return "Clipboard text exceeds the supported size";
    case NativeChildErrorKind::ClipboardUnavailable:
      return "Clipboard text is unavailable";
    case NativeChildErrorKind::Protocol:
      break;
  }
  return fmt::format("Native child protocol error: {}", detail);
}

// Sets the kind alone. The other fields keep their defaults until a caller fills them in, as
// present() does with the expected and received counts.
NativeChildError child_error(NativeChildErrorKind kind) {
  NativeChildError error;
  error.kind = kind;
  return error;
}

// Zero sides pass, because a child may have an empty size. The area is multiplied in 64 bits,
// where 65536 × 65536 cannot wrap to 0 as it would in 32.
bool child_size_fits(std::uint32_t width, std::uint32_t height) noexcept {
  return width <= kMaxChildSide && height <= kMaxChildSide &&
         static_cast<std::uint64_t>(width) * height <= kMaxChildArea;
}

// Call this before adding up to `count` events. When they would not fit, the whole queue is
// dropped and replaced by events that put the reader in a known state: held buttons are released,
// the pointer is gone, and focus is lost, then regained if the window still has it. Without them a
// lost release would leave a button or key stuck down.
void InputCollector::make_room(std::size_t count) {
  if (events_.size() + count <= kMaxQueuedEvents) return;
  events_.clear();
  release_all_buttons();
  events_.push_back(input::FocusEvent{false});
  if (focused_) events_.push_back(input::FocusEvent{true});
}

// Adds without checking for room, so the caller reserves it first. The position is kept for
// releases made up later by release_all_buttons().
void InputCollector::pointer_moved(input::Vec2 position) {
  last_position_ = position;
  events_.push_back(input::PointerMoved{position});
}

// Queues a move before the button event, so the reader has the pointer in place when the click
// arrives. That makes two events for the caller to reserve.
void InputCollector::button(input::PointerButton button, bool pressed, input::Vec2 position,
                            const input::Modifiers& modifiers) {
  modifiers_ = modifiers;
  pointer_moved(position);
  pressed_[static_cast<int>(button)] = pressed;
  events_.push_back(input::PointerButtonEvent{position, button, pressed, modifiers});
}

// Makes up a release for each held button at the last known position, with the last known
// modifiers. PointerGone follows even when no button was held.
void InputCollector::release_all_buttons() {
  for (int i = 0; i < input::kPointerButtonCount; ++i) {
    if (!pressed_[i]) continue;
    pressed_[i] = false;
    events_.push_back(input::PointerButtonEvent{
        last_position_, static_cast<input::PointerButton>(i), false, modifiers_});
  }
  events_.push_back(input::PointerGone{});
}

void InputCollector::focus_change(bool focused) {
  // Room for five button releases, the PointerGone and the FocusEvent. It is made before focused_
  // changes, so a rebuilt queue describes the old state and the new one follows it.
  make_room(7);
  focused_ = focused;
  if (!focused) {
    // Runs before the modifiers are cleared, so the made-up releases still carry those that were
    // held.
    release_all_buttons();
    modifiers_ = {};
  }
  events_.push_back(input::FocusEvent{focused});
}

bool InputCollector::any_button_pressed() const noexcept {
  for (bool pressed : pressed_) {
    if (pressed) return true;
  }
  return false;
}

// Empties the queue but leaves buttons, focus and modifiers as they are: a button pressed in one
// batch can be released in a later one.
std::vector<input::InputEvent> InputCollector::take() {
  std::vector<input::InputEvent> taken(std::make_move_iterator(events_.begin()),
                                       std::make_move_iterator(events_.end()));
  events_.clear();
  return taken;
}

// Pointer, scroll and focus events stay, in their order.
void InputCollector::drop_keyboard_events() {
  std::erase_if(events_, [](const input::InputEvent& event) {
    return std::holds_alternative<input::KeyEvent>(event) ||
           std::holds_alternative<input::TextEvent>(event);
  });
}

// Names the key, not the character, so shortcuts match whatever the case. A symbol outside the
// table gives none, and State::key() then tries the key's unshifted symbol.
std::optional<input::Key> key_from_keysym(std::uint32_t keysym) noexcept {
  namespace k = input::keys;
  // Letters in either case, digits on the main block and the keypad.
  if (keysym >= 'a' && keysym <= 'z') return static_cast<input::Key>(keysym);
  // 'Q' becomes 'q', so Shift and Caps Lock do not change which key is reported.
  if (keysym >= 'A' && keysym <= 'Z') return static_cast<input::Key>(keysym - 'A' + 'a');
  if (keysym >= '0' && keysym <= '9') return static_cast<input::Key>(keysym);
  if (keysym >= 0xffb0 && keysym <= 0xffb9) return static_cast<input::Key>('0' + keysym - 0xffb0);
  // F1 to F12, then F13 to F24, as the GUI numbers them.
  if (keysym >= 0xffbe && keysym <= 0xffc9) {
    // The two ranges are contiguous on both sides, so an offset is enough: 0xffc9 (F12) gives
    // 0x4000003A + 0xb = 0x40000045.
    return static_cast<input::Key>(0x4000003A + (keysym - 0xffbe));
  }
  if (keysym >= 0xffca && keysym <= 0xffd5) {
    return static_cast<input::Key>(0x40000068 + (keysym - 0xffca));
  }
  switch (keysym) {
    case 0xff08:
      return k::kBackspace;
    case 0xff09:
    case 0xfe20:  // Shift+Tab
      return k::kTab;
    case 0xff0d:
    case 0xff8d:  // the keypad's Enter
      return k::kEnter;
    case 0xff1b:
      return k::kEscape;
    case 0x20:
      return k::kSpace;
    case 0xff55:
    case 0xff9a:  // the keypad's navigation keys while Num Lock is off
      return k::kPageUp;
    case 0xff56:
    case 0xff9b:
      return k::kPageDown;
    case 0xff57:
    case 0xff9c:
      return k::kEnd;
    case 0xff50:
    case 0xff95:
      return k::kHome;
    case 0xff51:
    case 0xff96:
      return k::kLeft;
    case 0xff52:
    case 0xff97:
      return k::kUp;
    case 0xff53:
    case 0xff98:
      return k::kRight;
    case 0xff54:
    case 0xff99:
      return k::kDown;
    case 0xff63:
    case 0xff9e:
      return k::kInsert;
    case 0xffff:
    case 0xff9f:
      return k::kDelete;
    case 0xffad:  // the keypad's minus, decimal point and divide
    case 0x2d:
      return static_cast<input::Key>('-');
    case 0xffae:
    case 0x2e:
      return static_cast<input::Key>('.');
    case 0xffaf:
    case 0x2f:
      return static_cast<input::Key>('/');
    case 0x3b:
      return static_cast<input::Key>(';');
    case 0x3d:
      return static_cast<input::Key>('=');
    case 0x2c:
      return k::kComma;
    case 0x60:
      return static_cast<input::Key>('`');
    case 0x5b:
      return static_cast<input::Key>('[');
    case 0x5c:
      return static_cast<input::Key>('\\');
    case 0x5d:
      return static_cast<input::Key>(']');
    case 0x27:
      return static_cast<input::Key>('\'');
    default:
      return std::nullopt;
  }
}

namespace {

// The next code point of valid UTF-8 at `at` (advanced), or none.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at) {
  // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and fail the
  // range tests below. The caller guarantees that `at` is inside the text.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  // 0xc0 and 0xc1 are left out because they could only begin overlong forms; leads above 0xf4
  // would pass U+10FFFF.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    value = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    value = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if ((next & 0xc0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    value = (value << 6) | (next & 0x3f);
  }
  const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  // Refuses what the lead byte alone cannot rule out: overlong forms such as E0 80 80, surrogates,
  // and values past the last code point. `at` has not moved yet, so a failure leaves it on the bad
  // sequence.
  if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
    return std::nullopt;
  }
  at += length;
  return value;
}

// The reverse of next_utf8(): 0xE9 is written as C3 A9. It does not check the value; the caller
// passes decoded code points or Latin-1 bytes.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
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

}  // namespace

// Checks the text and returns it unchanged, or fails as a whole. A NUL is refused because the
// paste side cuts text at the first one.
ChildResult<std::string> clipboard_text_for_copy(std::string_view text) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::optional<char32_t> c = next_utf8(text, at);
    if (!c || *c == 0) {
      return tl::unexpected(child_error(NativeChildErrorKind::ClipboardUnavailable));
    }
    // The limit counts UTF-16 units, so a character beyond U+FFFF costs two.
    units += *c > 0xffff ? 2 : 1;
    if (units > kMaxCopyUnits) {
      return tl::unexpected(child_error(NativeChildErrorKind::ClipboardTooLarge));
    }
  }
  return std::string(text);
}

ChildResult<std::string> clipboard_text_from_paste(std::string_view bytes, bool latin1) {
  // Tested on the raw size before the cut at a NUL, so an oversized answer fails even if its text
  // is short.
  if (bytes.size() > kMaxPasteBytes) {
    return tl::unexpected(child_error(NativeChildErrorKind::ClipboardTooLarge));
  }
  const std::size_t nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    char32_t c = 0;
    if (latin1) {
      c = static_cast<unsigned char>(bytes[at++]);
    } else {
      const std::optional<char32_t> decoded = next_utf8(bytes, at);
      if (!decoded) {
        return tl::unexpected(child_error(NativeChildErrorKind::ClipboardUnavailable));
      }
      c = *decoded;
    }
    // Turns CR LF into LF by skipping the CR; `at` is already past it, so the next round adds the
    // LF. "a\r\nb" becomes "a\nb", while a lone CR is kept.
    if (c == '\r' && at < bytes.size() && bytes[at] == '\n') continue;
    append_utf8(out, c);
  }
  return out;
}

}  // namespace veltrane::x11
