// Debug forms name the kind and every field by its name.
#include "core/midi/midi_debug_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane::midi {
namespace {

TEST(MidiDebugText, NamesTheKindAndEveryField) {
  using M = MidiChannelMessage;
  struct Case {
    MidiInputMessage message;
    std::string text;
  };
  // All seven channel kinds have a row. The wrapper depends on the event: channel and realtime
  // events print inside Channel(...) or Realtime(...), while a song position prints its name and
  // braces with no wrapper. Zeros sit beside upper limits such as channel 15 and bend 16383, so a
  // form that left out a zero field would fail here.
  const std::vector<Case> cases{
      {{M{M::NoteOff{1, 60, 64}}}, "Channel(NoteOff { channel: 1, pitch: 60, velocity: 64 })"},
      {{M{M::NoteOn{0, 60, 0}}}, "Channel(NoteOn { channel: 0, pitch: 60, velocity: 0 })"},
      {{M{M::PolyPressure{15, 127, 3}}},
       "Channel(PolyPressure { channel: 15, pitch: 127, pressure: 3 })"},
      {{M{M::ControlChange{2, 64, 127}}},
       "Channel(ControlChange { channel: 2, controller: 64, value: 127 })"},
      {{M{M::ProgramChange{3, 5}}}, "Channel(ProgramChange { channel: 3, program: 5 })"},
      {{M{M::ChannelPressure{4, 90}}}, "Channel(ChannelPressure { channel: 4, pressure: 90 })"},
      {{M{M::PitchBend{3, 16383}}}, "Channel(PitchBend { channel: 3, value: 16383 })"},
      {{MidiRealtime::TimingClock}, "Realtime(TimingClock)"},
      {{MidiRealtime::Reset}, "Realtime(Reset)"},
      {{MidiSongPosition{272}}, "SongPosition { sixteenth_notes: 272 }"},
  };
  // Whole strings are compared, which pins spacing, punctuation and field order as well as the
  // names.
  for (const Case& c : cases) EXPECT_EQ(midi_debug_text(c.message), c.text);
}

}  // namespace
}  // namespace veltrane::midi
