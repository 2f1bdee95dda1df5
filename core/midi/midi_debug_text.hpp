// Debug forms of the MIDI messages, for logs and test failures: the kind,
// then each field by name, e.g. "NoteOn { channel: 0, pitch: 60, velocity:
// 100 }" and "SongPosition { sixteenth_notes: 272 }". Never on the audio
// thread (they allocate).
#pragma once

#include <string>

#include "core/midi/midi_message.hpp"

namespace veltrane::midi {

std::string midi_debug_text(const MidiChannelMessage& message);
std::string midi_debug_text(MidiRealtime message);
std::string midi_debug_text(const MidiInputMessage& message);

}  // namespace veltrane::midi
