// Keys a host forwards to the view (onKeyDown, onKeyUp) as the GUI's
// events. They arrive only while the view's own window does not have the
// keyboard; while it has, the window reads them from the X server itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/input_event.hpp"

namespace veltrane::plugin::view {

// The host's virtual key codes the editor reads.
namespace host_keys {
inline constexpr std::int16_t kBack = 1;
inline constexpr std::int16_t kTab = 2;
inline constexpr std::int16_t kReturn = 4;
inline constexpr std::int16_t kEscape = 6;
inline constexpr std::int16_t kEnd = 9;
inline constexpr std::int16_t kHome = 10;
inline constexpr std::int16_t kLeft = 11;
inline constexpr std::int16_t kUp = 12;
inline constexpr std::int16_t kRight = 13;
inline constexpr std::int16_t kDown = 14;
inline constexpr std::int16_t kPageUp = 15;
inline constexpr std::int16_t kPageDown = 16;
inline constexpr std::int16_t kEnter = 19;
inline constexpr std::int16_t kInsert = 21;
inline constexpr std::int16_t kDelete = 22;
}  // namespace host_keys

// What translation remembers between keys: a high surrogate waiting for
// its other half.
struct KeyTranslationState {
  bool surrogate_pending = false;
  char16_t high_surrogate = 0;
};

// Ctrl+A, C, V, X, Y and Z's control characters become their letters,
// capitals lower case; a surrogate unit gives none.
std::optional<char16_t> key_fold(char16_t unit) noexcept;
// Appends one code point (a scalar value, not a surrogate) as UTF-8.
void append_utf8(std::string& out, char32_t c);

// One host key as GUI events: a copy or cut request, or a key event and
// (on a press without Ctrl or Alt) its text.
std::vector<input::InputEvent> host_key_translate(KeyTranslationState& state, char16_t key,
                                                  std::int16_t key_code,
                                                  const input::Modifiers& modifiers, bool pressed);

}  // namespace veltrane::plugin::view
