/*
 * Turns one SDL event into at most one input event, keeping no state between calls. The event's
 * type picks the case, and whatever has no counterpart comes back as nullopt, so a caller can pass
 * in its whole event queue. Pointer button and scroll events take the caller's modifiers, while
 * key events use those SDL stored with the key press.
 */
#include "platform/window/sdl_translate.hpp"

#include <SDL.h>

namespace veltrane::window {
namespace {

std::optional<input::PointerButton> button_from_sdl(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return input::PointerButton::Primary;
    case SDL_BUTTON_RIGHT:
      return input::PointerButton::Secondary;
    case SDL_BUTTON_MIDDLE:
      return input::PointerButton::Middle;
    case SDL_BUTTON_X1:
      return input::PointerButton::Extra1;
    case SDL_BUTTON_X2:
      return input::PointerButton::Extra2;
    default:
      return std::nullopt;
  }
}

}  // namespace

input::Modifiers modifiers_from_sdl(unsigned sdl_modifiers) {
  input::Modifiers modifiers;
  // Each KMOD mask covers the left and the right key, so either one sets the flag.
  modifiers.alt = (sdl_modifiers & KMOD_ALT) != 0;
  modifiers.ctrl = (sdl_modifiers & KMOD_CTRL) != 0;
  modifiers.shift = (sdl_modifiers & KMOD_SHIFT) != 0;
  modifiers.command = modifiers.ctrl;
  return modifiers;
}

std::optional<input::InputEvent> translate_sdl_event(const SDL_Event& event,
                                                     input::Modifiers held) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      return input::PointerMoved{
          {static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)}};
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      auto button = button_from_sdl(event.button.button);
      // A button outside the five known ones is dropped, not reported as another.
      if (!button) return std::nullopt;
      return input::PointerButtonEvent{
          {static_cast<float>(event.button.x), static_cast<float>(event.button.y)},
          *button,
          event.type == SDL_MOUSEBUTTONDOWN,
          held};
    }
    case SDL_MOUSEWHEEL: {
      float x = event.wheel.preciseX;
      float y = event.wheel.preciseY;
      // A flipped device reports both axes with reversed signs; negating them restores SDL's
      // normal meaning. The precise values may be fractions: a y of 0.5 becomes 25 points.
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
        x = -x;
        y = -y;
      }
      // SDL's positive x is to the right; content then moves left.
      return input::ScrollEvent{{-x * kPointsPerScrollStep, y * kPointsPerScrollStep}, held};
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // SDL's keycode and scancode pass through as numbers, without a mapping table.
      return input::KeyEvent{static_cast<input::Key>(event.key.keysym.sym),
                             static_cast<input::PhysicalKey>(event.key.keysym.scancode),
                             event.type == SDL_KEYDOWN, event.key.repeat != 0,
                             modifiers_from_sdl(event.key.keysym.mod)};
    case SDL_TEXTINPUT:
      return input::TextEvent{std::string(event.text.text)};
    case SDL_TEXTEDITING:
      // Only the composition's text is passed on, not its cursor or selection.
      return input::ImeEvent{std::string(event.edit.text)};
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_LEAVE:
          return input::PointerGone{};
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          return input::FocusEvent{true};
        case SDL_WINDOWEVENT_FOCUS_LOST:
          return input::FocusEvent{false};
        default:
          return std::nullopt;
      }
    default:
      return std::nullopt;
  }
}

}  // namespace veltrane::window
