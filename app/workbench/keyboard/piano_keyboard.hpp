// The on-screen piano: the geometry of a run of 61 keys, its hit test, and
// the painting of one key with press travel, held tint and computer-key
// label. The keyboard panel owns the state and the colours; UI thread only.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::ui {
class Context;
class Painter;
}  // namespace veltrane::ui

namespace veltrane::workbench {

using ui::Color32;
using ui::Vec2;

inline constexpr std::size_t kPianoKeys = 61;

struct PianoKeyRect {
  float x = 0.0f;  // from the keyboard's left edge
  float width = 0.0f;
  float height = 0.0f;
  std::uint8_t note = 0;
  bool black = false;
};

struct KeyboardLayout {
  std::vector<PianoKeyRect> keys;  // note order
  float total_width = 0.0f;
  float height = 0.0f;  // of the white keys
  float white_width = 0.0f;
  float black_width = 0.0f;
  float black_height = 0.0f;
};

// What the panel knows of its keys this frame.
struct PianoKeyboardState {
  std::uint8_t first_note = 36;
  // The note the computer key Z plays; the painted letters count from it.
  std::uint8_t keyboard_base = 60;
  std::optional<std::uint8_t> pointer_note;
  std::bitset<128> held;
  // The tint factor of each lit key (non-finite counts as 0).
  std::array<float, 128> tint{};
  // The name painted on a key when names are shown (none: no name).
  std::function<std::optional<std::string>(std::uint8_t)> note_name;
};

// The panel's colour list: [3] lit tint, [4] lit border, [5] and [8] label
// candidates, [6] sustain tint, [7] idle border base, [9] white-key fill,
// [10] black-key fill.
using PianoColours = std::array<Color32, 11>;

bool piano_note_is_black(std::uint8_t note);
KeyboardLayout piano_keyboard_layout(float available_width, float available_height,
                                     const std::array<std::uint8_t, kPianoKeys>& notes);
// `point` is relative to the keyboard's top-left; black keys win.
std::optional<std::uint8_t> piano_keyboard_hit_test(const KeyboardLayout& layout, Vec2 point);
void paint_piano_key(ui::Context& context, ui::Painter& painter, Vec2 origin,
                     const PianoKeyRect& key, const PianoKeyboardState& state,
                     const PianoColours& colours, bool show_note_names, bool show_key_labels,
                     bool reduced_motion);
// The computer key that plays `note` (up to 24 above the keyboard base).
std::optional<char> piano_computer_key_label(std::uint8_t base, std::uint8_t note);
// The first candidate that reads at 4.5:1 over `background` (composited
// over it), else the second, else black or white, whichever contrasts more.
Color32 kit_pick_readable_colour(Color32 background, Color32 first, Color32 second);

}  // namespace veltrane::workbench
