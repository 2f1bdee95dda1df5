// The input vocabulary shared by the native window and the GUI toolkit: what
// the window translates its system events into and what the toolkit's frames
// consume, in order. Positions are in points; logical keys carry SDL keycode
// values and physical keys scancode values, so no SDL header is needed here.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace veltrane::input {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

// Command is the platform's shortcut modifier: Ctrl here. Mac Command is
// never set on this platform.
struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Extra1, Extra2 };
inline constexpr int kPointerButtonCount = 5;

using Key = std::int32_t;          // logical key: an SDL keycode value
using PhysicalKey = std::int32_t;  // physical key: an SDL scancode value, 0 when unknown

namespace keys {
inline constexpr Key kUnknown = 0;
inline constexpr Key kBackspace = 8;
inline constexpr Key kTab = 9;
inline constexpr Key kEnter = 13;
inline constexpr Key kEscape = 27;
inline constexpr Key kSpace = 32;
inline constexpr Key kComma = 44;
inline constexpr Key kA = 97;  // letters are their lower-case character codes
inline constexpr Key kC = 99;
inline constexpr Key kO = 111;
inline constexpr Key kS = 115;
inline constexpr Key kV = 118;
inline constexpr Key kX = 120;
inline constexpr Key kY = 121;
inline constexpr Key kZ = 122;
inline constexpr Key kDelete = 127;
inline constexpr Key kInsert = 0x40000049;
inline constexpr Key kHome = 0x4000004A;
inline constexpr Key kPageUp = 0x4000004B;
inline constexpr Key kEnd = 0x4000004D;
inline constexpr Key kPageDown = 0x4000004E;
inline constexpr Key kRight = 0x4000004F;
inline constexpr Key kLeft = 0x40000050;
inline constexpr Key kDown = 0x40000051;
inline constexpr Key kUp = 0x40000052;
inline constexpr Key kKeypadEnter = 0x40000058;
}  // namespace keys

// The physical key that usually carries a logical key (US layout), for
// events made without one (synthetic input); 0 when there is none.
PhysicalKey default_physical_key(Key key);

struct PointerMoved {
  Vec2 position;
};
struct PointerButtonEvent {
  Vec2 position;
  PointerButton button = PointerButton::Primary;
  bool pressed = false;
  Modifiers modifiers;
};
// The pointer left the window.
struct PointerGone {};
struct KeyEvent {
  Key key = keys::kUnknown;
  PhysicalKey physical_key = 0;
  bool pressed = false;
  bool repeat = false;
  Modifiers modifiers;
};
struct TextEvent {
  std::string text;  // UTF-8
};
// Wheel or touchpad scroll, in points; positive y moves the content down.
struct ScrollEvent {
  Vec2 delta;
  Modifiers modifiers;
};
struct FocusEvent {
  bool focused = false;
};
// An input method's composition (the text not committed yet); empty text
// ends the composition. The committed text arrives as a TextEvent.
struct ImeEvent {
  std::string text;  // UTF-8
};

// Clipboard requests that arrive as such (a host's editor keys): the focused
// text editor takes them as its Ctrl+C, Ctrl+X and Ctrl+V, the pasted text
// already read.
struct CopyEvent {};
struct CutEvent {};
struct PasteEvent {
  std::string text;  // UTF-8, LF line ends
};

using InputEvent = std::variant<PointerMoved, PointerButtonEvent, PointerGone, KeyEvent, TextEvent,
                                ScrollEvent, FocusEvent, ImeEvent, CopyEvent, CutEvent, PasteEvent>;

// The toolkit's logical modifier match of a pattern against held modifiers:
// Alt and Shift of the pattern must be held and extra ones are tolerated;
// Command and Ctrl must agree as the pattern asks.
bool matches_logically(const Modifiers& pattern, const Modifiers& held);

// The modifiers an event carries, when it is a key or pointer-button event.
const Modifiers* event_modifiers(const InputEvent& event);

}  // namespace veltrane::input
