// Playing the loaded sound from the computer keyboard: two rows of letter
// and digit keys from middle C, "[" and "]" moving by octaves. Runs once per
// frame after the frame's actions were applied, over the events committed
// on the frame's first pass, so a key plays once however many passes ran.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/program_state/engine_input_actions.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::engine {
class EngineClient;
}

namespace veltrane::app {

struct ComputerKeyboard;

// What the keyboard reads and writes in one frame, filled by the shell from
// the application state.
struct KeyboardFrame {
  ComputerKeyboard& keyboard;
  std::string& status_message;
  // The live input path the notes take.
  engine::EngineClient& client;
  // A modal sheet over the editor, a confirmed close or an open waiting for
  // the user's decision: the keys play nothing. Floating windows beside the
  // editor (Live signals, Performances, Variations, Patch JSON) do not
  // block; their text fields take the keys while they are edited.
  bool blocked = false;
  // The frame's committed session: a replay locks the keyboard; a session
  // neither running nor starting is started by the first note.
  bool replay_active = false;
  bool session_stopped = false;
  // Starts the playback session of the current sound.
  std::function<void()> start_playback;
};

inline constexpr ui::Key kOctaveDownKey = '[';
inline constexpr ui::Key kOctaveUpKey = ']';

// The key's note at octave offset 0, none for a key outside the table.
std::optional<std::uint8_t> keyboard_table_note(ui::Key key) noexcept;
// The table note plus 12 per octave, limited to 0..127.
std::uint8_t sounding_note(std::uint8_t table_note, std::int8_t octave_offset) noexcept;

// One note on or off through the live input path at velocity 0.8; a full
// queue leaves "Input queue full; releasing held notes" in the status.
void play_keyboard_note(KeyboardFrame& frame, std::uint8_t note_identity, std::uint8_t note,
                        bool on);

// Walks `events` in order, once in every frame that applied its actions.
void apply_computer_keyboard(KeyboardFrame& frame, const ui::Context& context,
                             const std::vector<ui::InputEvent>& events);

}  // namespace veltrane::app
