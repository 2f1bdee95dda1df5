// The piano docked under the sound editor: five octaves of keys played with
// the pointer, an octave control beside them, and the notes they queue as
// on-screen keyboard actions. Drawn every frame from the application's
// keyboard state; only the pointer's key is kept between frames. UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state/app_records.hpp"
#include "app/state/shell/frame_output.hpp"
#include "app/workbench/keyboard/piano_keyboard.hpp"
#include "kit/ui/toolkit/id.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {
// Named only; app/state/app_action.hpp defines it.
struct AppAction;
}  // namespace veltrane::app

namespace veltrane::workbench {

inline constexpr float kDockedPianoHeight = 96.0f;
inline constexpr float kOctaveControlWidth = 52.0f;
inline constexpr float kDockedPianoGap = 6.0f;
inline constexpr float kLitKeyTint = 0.85f;

// The key states an assistive client reads, by their index.
inline constexpr std::array<std::string_view, 4> kPianoKeyStates{"Idle", "Sounding", "Held",
                                                                 "Sustained"};

struct PianoKeyboardConfig {
  std::array<std::uint8_t, kPianoKeys> keys{};
  // The note the computer key Z plays.
  std::uint8_t keyboard_base = 60;
  ui::Id id = ui::Id::make("vt-docked-piano");
  std::string_view name = "Piano keyboard";
  std::string_view key_role = "Piano key";
  float height = kDockedPianoHeight;
};

// A press carries the strike's velocity (0.05 to 1); a release none.
struct PianoKeyEvent {
  std::uint8_t note = 0;
  bool pressed = false;
  float velocity = 0.0f;
  friend bool operator==(const PianoKeyEvent&, const PianoKeyEvent&) = default;
};

// The key the primary pointer holds down.
struct PointerKeyState {
  bool note_held = false;
  std::uint8_t held_note = 0;
};

// Fills the accessibility node of one key: its id, note and state text.
using PianoKeyDescriber =
    std::function<void(ui::Context&, ui::Id, std::uint8_t note, std::string_view state)>;

// The stored octave shift as the keyboard reads it: within -2..2.
std::int8_t read_octave_shift(std::int8_t stored);
// The keys 36 + 12 * shift onwards and the computer keys' base 60 + 12 * shift.
PianoKeyboardConfig piano_keyboard_config(std::int8_t shift);
std::optional<std::uint8_t> piano_key_at(const KeyboardLayout& layout, ui::Vec2 point);
// Lit, and the tint lit keys are painted with.
std::pair<bool, float> docked_piano_key_state(const PointerKeyState& pointer,
                                              const std::set<std::uint8_t>& held,
                                              std::uint8_t note);
// "C4" for note 60; nothing for notes that are not a C.
std::optional<std::string> octave_label(std::uint8_t note);
// "C2–C7" at shift 0.
std::string keyboard_range_label(std::int8_t shift);
// 0.35 at the top of the key to 1 at its bottom; 0.72 without a position.
float piano_strike_velocity(std::optional<float> y, float top, float height);

// The keyboard widget over `rect`: paints the keys, describes them, follows
// the primary pointer and returns this frame's presses and releases in
// order, keeping `pointer` up to date.
std::vector<PianoKeyEvent> piano_keyboard(ui::Ui& ui, ui::Rect rect,
                                          const PianoKeyboardConfig& config,
                                          PointerKeyState& pointer,
                                          const std::set<std::uint8_t>& held,
                                          const PianoKeyDescriber& describe,
                                          ui::Response* response = nullptr);

// Moves the keyboard by `delta` octaves within -2..2; a key the pointer
// holds is released first (one on-screen keyboard action).
void shift_keyboard_octave(app::ComputerKeyboard& keyboard, int delta,
                           std::vector<app::AppAction>& actions);

// The octave control over a 52 x 96 `rect`: up button, range box, down
// button.
void octave_control_show(ui::Ui& ui, ui::Rect rect, app::ComputerKeyboard& keyboard,
                         app::FrameOutput& output);

// The strip under the editor: the octave control, then the keyboard, 6
// apart; every key event becomes one on-screen keyboard action, in order.
std::vector<PianoKeyEvent> draw_docked_keyboard_strip(ui::Ui& ui, app::ComputerKeyboard& keyboard,
                                                      app::FrameOutput& output,
                                                      const PianoKeyDescriber& describe);

}  // namespace veltrane::workbench
