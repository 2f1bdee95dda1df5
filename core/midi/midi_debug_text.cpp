/*
 * Renders MIDI messages as readable text by visiting whichever variant alternative is held. The
 * overloads nest: the one for an input message passes a channel message or realtime value to that
 * type's own overload and wraps the result in the group's name, while a song position is formatted
 * on the spot. The brace-and-comma forms share two helpers, so their spacing and separators are
 * decided in one place.
 */
#include "core/midi/midi_debug_text.hpp"

#include <initializer_list>
#include <type_traits>

namespace veltrane::midi {

namespace {

// The 8-bit and 16-bit message fields widen to unsigned without loss, so one helper prints them
// all in decimal: a pitch of 60 gives "pitch: 60".
std::string field(const char* name, unsigned value) {
  return std::string(name) + ": " + std::to_string(value);
}

std::string record(const char* kind, std::initializer_list<std::string> fields) {
  std::string text = std::string(kind) + " {";
  // A space precedes the first field and a comma the later ones, so no trailing comma needs
  // removing; an empty list would give "Kind { }".
  const char* separator = " ";
  for (const std::string& f : fields) {
    text += separator;
    text += f;
    separator = ", ";
  }
  return text + " }";
}

}  // namespace

std::string midi_debug_text(const MidiChannelMessage& message) {
  using M = MidiChannelMessage;
  return std::visit(
      [](const auto& m) -> std::string {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, M::NoteOff>) {
          return record("NoteOff", {field("channel", m.channel), field("pitch", m.pitch),
                                    field("velocity", m.velocity)});
        } else if constexpr (std::is_same_v<T, M::NoteOn>) {
          return record("NoteOn", {field("channel", m.channel), field("pitch", m.pitch),
                                   field("velocity", m.velocity)});
        } else if constexpr (std::is_same_v<T, M::PolyPressure>) {
          return record("PolyPressure", {field("channel", m.channel), field("pitch", m.pitch),
                                         field("pressure", m.pressure)});
        } else if constexpr (std::is_same_v<T, M::ControlChange>) {
          return record("ControlChange",
                        {field("channel", m.channel), field("controller", m.controller),
                         field("value", m.value)});
        } else if constexpr (std::is_same_v<T, M::ProgramChange>) {
          return record("ProgramChange",
                        {field("channel", m.channel), field("program", m.program)});
        } else if constexpr (std::is_same_v<T, M::ChannelPressure>) {
          return record("ChannelPressure",
                        {field("channel", m.channel), field("pressure", m.pressure)});
        } else {
          // Pitch bend arrives here by elimination. Its value is printed as stored, unsigned, so a
          // bend of 8192 reads "value: 8192" and not as an offset from the centre.
          return record("PitchBend", {field("channel", m.channel), field("value", m.value)});
        }
      },
      message.message);
}

std::string midi_debug_text(MidiRealtime message) {
  switch (message) {
    case MidiRealtime::TimingClock:
      return "TimingClock";
    case MidiRealtime::Start:
      return "Start";
    case MidiRealtime::Continue:
      return "Continue";
    case MidiRealtime::Stop:
      return "Stop";
    case MidiRealtime::ActiveSensing:
      return "ActiveSensing";
    case MidiRealtime::Reset:
      return "Reset";
  }
  // Reached only by a value that matches no enumerator, which a cast can produce: 9 gives
  // "Realtime(9)".
  return "Realtime(" + std::to_string(static_cast<unsigned>(message)) + ")";
}

std::string midi_debug_text(const MidiInputMessage& message) {
  return std::visit(
      [](const auto& m) -> std::string {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, MidiChannelMessage>) {
          return "Channel(" + midi_debug_text(m) + ")";
        } else if constexpr (std::is_same_v<T, MidiRealtime>) {
          return "Realtime(" + midi_debug_text(m) + ")";
        } else {
          // Only the song position is left, and it takes no group wrapper because it has no kinds
          // within it.
          return record("SongPosition", {field("sixteenth_notes", m.sixteenth_notes)});
        }
      },
      message.event);
}

}  // namespace veltrane::midi
