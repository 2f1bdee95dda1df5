// Translation of SDL's events into the project's input events. Declared
// without SDL's headers; only the adapter's sources and its tests build the
// SDL event itself.
#pragma once

#include <optional>

#include "platform/input/input_event.hpp"

union SDL_Event;

namespace veltrane::window {

// SDL keyboard modifier bits as the project's modifiers (Command is Ctrl).
input::Modifiers modifiers_from_sdl(unsigned sdl_modifiers);

// The input event for an SDL event, or none for events that are not input
// (window changes, quit requests). `held` are the modifiers held now, given
// to pointer events, which carry none of their own. Scroll steps become 50
// points each.
std::optional<input::InputEvent> translate_sdl_event(const SDL_Event& event, input::Modifiers held);

inline constexpr float kPointsPerScrollStep = 50.0f;

}  // namespace veltrane::window
