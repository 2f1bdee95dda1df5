/*
 * Plays notes from the computer keyboard by turning a frame's input events into live note commands
 * for the engine. key_notes remembers which note each pressed key started, and held_notes which
 * notes are sounding; both change together on press, release, octave change and loss of focus.
 * Events are handled in order, so an octave change affects the keys that follow it in the same
 * frame.
 */
#include "app/program_shell/computer_keyboard.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <variant>

#include "app/state/app_records.hpp"
#include "engine/service/engine_client.hpp"

namespace veltrane::app {
namespace {

struct KeyNote {
  ui::Key key;
  std::uint8_t note;
};

// The notes rise by semitones without a gap, from 60 on z to 84 on i. The q row starts at 72, one
// octave above z.
constexpr std::array<KeyNote, 25> kKeyTable{{
    {'z', 60}, {'s', 61}, {'x', 62}, {'d', 63}, {'c', 64}, {'v', 65}, {'g', 66},
    {'b', 67}, {'h', 68}, {'n', 69}, {'j', 70}, {'m', 71}, {'q', 72}, {'2', 73},
    {'w', 74}, {'3', 75}, {'e', 76}, {'r', 77}, {'5', 78}, {'t', 79}, {'6', 80},
    {'y', 81}, {'7', 82}, {'u', 83}, {'i', 84},
}};

// Only a text field being edited takes the letter and digit keys; a focused
// button, port, slider or window leaves them to the notes.
bool key_may_play(const input::KeyEvent& key, const ui::Context& context) {
  const ui::Modifiers& m = key.modifiers;
  if (!key.pressed || key.repeat || m.alt || m.ctrl || m.command || m.mac_cmd) return false;
  return !context.wants_keyboard_input();
}

void release_key(KeyboardFrame& frame, std::uint8_t table_note) {
  ComputerKeyboard& keyboard = frame.keyboard;
  const auto pressed = keyboard.key_notes.find(table_note);
  if (pressed == keyboard.key_notes.end()) return;
  // The note stored at the press is used instead of being worked out again, so the note off
  // matches the note on. A key that started nothing has no entry and sends nothing.
  const std::uint8_t note = pressed->second;
  keyboard.key_notes.erase(pressed);
  if (keyboard.held_notes.erase(note) != 0) play_keyboard_note(frame, note, note, false);
}

}  // namespace

std::optional<std::uint8_t> keyboard_table_note(ui::Key key) noexcept {
  for (const KeyNote& entry : kKeyTable) {
    if (entry.key == key) return entry.note;
  }
  return std::nullopt;
}

std::uint8_t sounding_note(std::uint8_t table_note, std::int8_t octave_offset) noexcept {
  // Computed as int so that the clamp sees the true value before narrowing. Table note 60 with
  // offset -2 gives 36, and 84 with offset 2 gives 108.
  int note = static_cast<int>(table_note) + 12 * static_cast<int>(octave_offset);
  return static_cast<std::uint8_t>(std::clamp(note, 0, 127));
}

void play_keyboard_note(KeyboardFrame& frame, std::uint8_t note_identity, std::uint8_t note,
                        bool on) {
  (void)note_identity;  // the live path addresses keyboard notes by pitch
  synth::NoteCommand command;
  if (on) {
    command.command = synth::NoteCommand::NoteOn{note, 0.0f, 0.8f};
  } else {
    command.command = synth::NoteCommand::NoteOff{note};
  }
  if (!frame.client.push_live_input_event(synth::engine_command::Note{0, command})) {
    frame.status_message = std::string(kInputQueueFullText);
  }
}

void apply_computer_keyboard(KeyboardFrame& frame, const ui::Context& context,
                             const std::vector<ui::InputEvent>& events) {
  ComputerKeyboard& keyboard = frame.keyboard;
  // A running replay stops new notes and octave changes, but releases and loss of focus are still
  // handled.
  const bool locked = frame.replay_active;
  for (const ui::InputEvent& event : events) {
    if (const auto* focus = std::get_if<input::FocusEvent>(&event)) {
      if (focus->focused) continue;
      // One release of everything instead of a note off per held note.
      frame.client.push_live_input_event(
          synth::engine_command::Note{0, synth::NoteCommand{synth::NoteCommand::AllNotesOff{}}});
      keyboard.held_notes.clear();
      keyboard.key_notes.clear();
      continue;
    }
    const auto* key = std::get_if<input::KeyEvent>(&event);
    if (key == nullptr) continue;
    const bool may_play = !frame.blocked && key_may_play(*key, context);
    if (key->key == kOctaveDownKey || key->key == kOctaveUpKey) {
      if (!may_play || locked) continue;
      int step = key->key == kOctaveUpKey ? 1 : -1;
      auto offset = static_cast<std::int8_t>(std::clamp(keyboard.octave_offset + step, -2, 2));
      // At the limit the offset stays the same, for example 2 plus 1 clamped to 2, and the held
      // notes go on sounding.
      if (offset == keyboard.octave_offset) continue;
      // Notes of the old octave would otherwise never get their note off.
      std::vector<std::uint8_t> held(keyboard.held_notes.begin(), keyboard.held_notes.end());
      for (std::uint8_t note : held) play_keyboard_note(frame, note, note, false);
      keyboard.held_notes.clear();
      keyboard.key_notes.clear();
      keyboard.octave_offset = offset;
      continue;
    }
    std::optional<std::uint8_t> table_note = keyboard_table_note(key->key);
    if (!table_note) continue;
    // Releases come before the blocked and replay checks. Otherwise a key held when input becomes
    // blocked would keep its note sounding after it is let go.
    if (!key->pressed) {
      release_key(frame, *table_note);
      continue;
    }
    if (!may_play || locked) continue;
    if (frame.session_stopped) {
      // A second start in the same frame is refused by the service.
      frame.start_playback();
    }
    std::uint8_t note = sounding_note(*table_note, keyboard.octave_offset);
    // A note another key already holds stays that key's.
    if (keyboard.key_notes.count(*table_note) != 0 || !keyboard.held_notes.insert(note).second) {
      continue;
    }
    keyboard.key_notes[*table_note] = note;
    play_keyboard_note(frame, note, note, true);
  }
}

}  // namespace veltrane::app
