/*
 * Converts key states, recorded commands and interleaved samples into the forms the acceptance
 * runs send or store, keeping the order of the input in each result.
 */
#include "app/acceptance/acceptance_fragments.hpp"

#include <array>
#include <string>

#include "engine/text_form/command_text.hpp"

namespace veltrane::acceptance {

std::vector<input::InputEvent> key_tap_events(input::Key key, const input::Modifiers& modifiers,
                                              std::span<const bool> pressed_states) {
  std::vector<input::InputEvent> events;
  events.reserve(pressed_states.size());
  for (const bool pressed : pressed_states) {
    events.emplace_back(input::KeyEvent{key, key, pressed, false, modifiers});
  }
  return events;
}

void command_record_rows(std::span<const synth::RecordedCommand> commands,
                         std::vector<json::Value>& rows) {
  // Counts the rows already present, since the caller's vector is appended to and not cleared.
  rows.reserve(rows.size() + commands.size());
  for (const synth::RecordedCommand& recorded : commands) {
    std::array<json::Member, 3> members{
        json::Member{json::Value::string("frame"), json::Value::unsigned_integer(recorded.frame)},
        json::Member{json::Value::string("order"),
                     json::Value::unsigned_integer(recorded.sequence)},
        json::Member{json::Value::string("command"),
                     json::Value::string(engine::text_form(recorded.command))}};
    rows.push_back(json::Value::object(members));
  }
}

std::vector<float> fold_to_mono(std::span<const float> samples, std::size_t channels) {
  // This guard also keeps a channel count of 0 out of the division below and makes at[1] a sample
  // of the same frame.
  if (channels < 2) return {};
  // Integer division drops a partial frame: 7 samples in 2 channels give 3 frames, and the seventh
  // sample is not read.
  const std::size_t frames = samples.size() / channels;
  std::vector<float> mono;
  mono.reserve(frames);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const float* at = samples.data() + frame * channels;
    mono.push_back((at[0] + at[1]) * 0.5f);
  }
  return mono;
}

}  // namespace veltrane::acceptance
