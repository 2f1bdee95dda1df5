/*
 * Feeds hand-built SDL events to translate_sdl_event and compares the results with expected input
 * events, without opening a window. Small builders fill in the fields a case needs, a table pairs
 * each event with its result or with nullopt, and one loop compares them by alternative and then
 * by field. A second test ties the input key constants and their default physical keys to SDL's
 * values.
 */
#include "platform/window/sdl_translate.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace veltrane::window {
namespace {

// SDL_Event is a union, so it is zeroed before the type is set; fields that a builder leaves alone
// then read as 0 instead of stack garbage.
SDL_Event event_of(Uint32 type) {
  SDL_Event event;
  SDL_zero(event);
  event.type = type;
  return event;
}

SDL_Event mouse_button(Uint32 type, Uint8 button, int x, int y) {
  SDL_Event event = event_of(type);
  event.button.button = button;
  event.button.x = x;
  event.button.y = y;
  return event;
}

SDL_Event key(Uint32 type, SDL_Keycode sym, SDL_Scancode scancode, Uint16 mod,
              bool repeat = false) {
  SDL_Event event = event_of(type);
  event.key.keysym.sym = sym;
  event.key.keysym.scancode = scancode;
  event.key.keysym.mod = mod;
  event.key.repeat = repeat ? 1 : 0;
  return event;
}

// Only the precise fields are set. The integer wheel.x and wheel.y stay 0, so a translation that
// read those would fail the wheel cases.
SDL_Event wheel(float x, float y, Uint32 direction) {
  SDL_Event event = event_of(SDL_MOUSEWHEEL);
  event.wheel.preciseX = x;
  event.wheel.preciseY = y;
  event.wheel.direction = direction;
  return event;
}

SDL_Event window_event(Uint8 which) {
  SDL_Event event = event_of(SDL_WINDOWEVENT);
  event.window.event = which;
  return event;
}

SDL_Event text(const char* utf8) {
  SDL_Event event = event_of(SDL_TEXTINPUT);
  // Copying at most size - 1 bytes leaves the last byte as event_of zeroed it, so the text stays
  // terminated. Longer input is cut by bytes, which could split a UTF-8 character.
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

SDL_Event composition(const char* utf8) {
  SDL_Event event = event_of(SDL_TEXTEDITING);
  std::strncpy(event.edit.text, utf8, sizeof event.edit.text - 1);
  return event;
}

// A held Ctrl is expected to set both flags, not ctrl alone.
input::Modifiers command() {
  input::Modifiers m;
  m.ctrl = true;
  m.command = true;
  return m;
}

TEST(SdlTranslation, EventsTable) {
  // The initialisers are positional: the first is Alt, the third Shift, and Ctrl sets the second
  // and fifth. This value is passed for every case, but key events must take modifiers from their
  // own mod field: Ctrl+S expects no Shift.
  const input::Modifiers shift_held{false, false, true, false, false};
  SDL_Event motion = event_of(SDL_MOUSEMOTION);
  motion.motion.x = 12;
  motion.motion.y = 34;
  struct Case {
    const char* name;
    SDL_Event event;
    std::optional<input::InputEvent> expected;
  };
  // One wheel unit is worth 50: y = 1 gives 50. In the flipped case y = -2 gives 100 while x = 0.5
  // keeps its sign and gives 25. An empty composition must still yield an ImeEvent, unlike the
  // nullopt rows, since it tells the receiver that composing has ended.
  const Case cases[] = {
      {"motion", motion, input::PointerMoved{{12.0f, 34.0f}}},
      {"left press", mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 6),
       input::PointerButtonEvent{{5.0f, 6.0f}, input::PointerButton::Primary, true, shift_held}},
      {"right release", mouse_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 7, 8),
       input::PointerButtonEvent{{7.0f, 8.0f}, input::PointerButton::Secondary, false, shift_held}},
      {"middle press", mouse_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 0, 0),
       input::PointerButtonEvent{{0.0f, 0.0f}, input::PointerButton::Middle, true, shift_held}},
      {"unknown button", mouse_button(SDL_MOUSEBUTTONDOWN, 9, 0, 0), std::nullopt},
      {"Ctrl+S press", key(SDL_KEYDOWN, SDLK_s, SDL_SCANCODE_S, KMOD_LCTRL),
       input::KeyEvent{input::keys::kS, SDL_SCANCODE_S, true, false, command()}},
      {"right Ctrl counts too", key(SDL_KEYDOWN, SDLK_z, SDL_SCANCODE_Z, KMOD_RCTRL | KMOD_LSHIFT),
       input::KeyEvent{input::keys::kZ, SDL_SCANCODE_Z, true, false,
                       input::Modifiers{false, true, true, false, true}}},
      {"the GUI key is no modifier", key(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LGUI),
       input::KeyEvent{input::keys::kEnter, SDL_SCANCODE_RETURN, false, false, {}}},
      {"repeat with Alt", key(SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_RALT, true),
       input::KeyEvent{input::keys::kLeft, SDL_SCANCODE_LEFT, true, true,
                       input::Modifiers{true, false, false, false, false}}},
      {"text", text("\xc3\xa9t\xc3\xa9"), input::TextEvent{"\xc3\xa9t\xc3\xa9"}},
      {"composition", composition("\xe3\x81\x8b"), input::ImeEvent{"\xe3\x81\x8b"}},
      {"composition ends", composition(""), input::ImeEvent{""}},
      {"wheel up", wheel(0.0f, 1.0f, SDL_MOUSEWHEEL_NORMAL),
       input::ScrollEvent{{0.0f, 50.0f}, shift_held}},
      {"flipped wheel", wheel(0.5f, -2.0f, SDL_MOUSEWHEEL_FLIPPED),
       input::ScrollEvent{{25.0f, 100.0f}, shift_held}},
      {"pointer leaves", window_event(SDL_WINDOWEVENT_LEAVE), input::PointerGone{}},
      {"focus gained", window_event(SDL_WINDOWEVENT_FOCUS_GAINED), input::FocusEvent{true}},
      {"focus lost", window_event(SDL_WINDOWEVENT_FOCUS_LOST), input::FocusEvent{false}},
      {"close is no input", window_event(SDL_WINDOWEVENT_CLOSE), std::nullopt},
      {"quit is no input", event_of(SDL_QUIT), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto translated = translate_sdl_event(c.event, shift_held);
    ASSERT_EQ(translated.has_value(), c.expected.has_value());
    if (!translated) continue;
    // Equal indexes mean both variants hold the same alternative; without this check the std::get
    // below could throw. PointerGone has no branch in the visitor, so for it this is the whole
    // comparison.
    ASSERT_EQ(translated->index(), c.expected->index());
    std::visit(
        [&](const auto& got) {
          using T = std::decay_t<decltype(got)>;
          const T& want = std::get<T>(*c.expected);
          if constexpr (std::is_same_v<T, input::PointerMoved>) {
            EXPECT_EQ(got.position, want.position);
          } else if constexpr (std::is_same_v<T, input::PointerButtonEvent>) {
            EXPECT_EQ(got.position, want.position);
            EXPECT_EQ(got.button, want.button);
            EXPECT_EQ(got.pressed, want.pressed);
            EXPECT_EQ(got.modifiers, want.modifiers);
          } else if constexpr (std::is_same_v<T, input::KeyEvent>) {
            EXPECT_EQ(got.key, want.key);
            EXPECT_EQ(got.physical_key, want.physical_key);
            EXPECT_EQ(got.pressed, want.pressed);
            EXPECT_EQ(got.repeat, want.repeat);
            EXPECT_EQ(got.modifiers, want.modifiers);
          } else if constexpr (std::is_same_v<T, input::TextEvent> ||
                               std::is_same_v<T, input::ImeEvent>) {
            EXPECT_EQ(got.text, want.text);
          } else if constexpr (std::is_same_v<T, input::ScrollEvent>) {
            EXPECT_EQ(got.delta, want.delta);
            EXPECT_EQ(got.modifiers, want.modifiers);
          } else if constexpr (std::is_same_v<T, input::FocusEvent>) {
            EXPECT_EQ(got.focused, want.focused);
          }
        },
        *translated);
  }
}

TEST(SdlTranslation, KeyConstantsAreSdlsOwn) {
  // The input vocabulary names SDL's values without its headers.
  EXPECT_EQ(input::keys::kEnter, SDLK_RETURN);
  EXPECT_EQ(input::keys::kEscape, SDLK_ESCAPE);
  EXPECT_EQ(input::keys::kComma, SDLK_COMMA);
  EXPECT_EQ(input::keys::kA, SDLK_a);
  // SDL builds the codes of keys without a character from the scancode with bit 30 set, so Left is
  // 0x40000050, while SDLK_a is simply 'a'.
  EXPECT_EQ(input::keys::kLeft, SDLK_LEFT);
  EXPECT_EQ(input::keys::kPageDown, SDLK_PAGEDOWN);
  EXPECT_EQ(input::keys::kKeypadEnter, SDLK_KP_ENTER);
  EXPECT_EQ(input::keys::kDelete, SDLK_DELETE);
  EXPECT_EQ(input::default_physical_key(input::keys::kA), SDL_SCANCODE_A);
  EXPECT_EQ(input::default_physical_key(input::keys::kEnter), SDL_SCANCODE_RETURN);
  EXPECT_EQ(input::default_physical_key(input::keys::kComma), SDL_SCANCODE_COMMA);
  EXPECT_EQ(input::default_physical_key(input::keys::kKeypadEnter), SDL_SCANCODE_KP_ENTER);
  // Both digits are checked because scancodes run 1 to 9 and then 0, so '0' cannot be reached by
  // counting down from '1'.
  EXPECT_EQ(input::default_physical_key('0'), SDL_SCANCODE_0);
  EXPECT_EQ(input::default_physical_key('1'), SDL_SCANCODE_1);
}

}  // namespace
}  // namespace veltrane::window
