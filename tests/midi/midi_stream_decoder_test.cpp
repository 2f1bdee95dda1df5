/*
 * Feeds raw MIDI bytes to the stream decoder one at a time and compares the messages that come
 * out, written as text, with expected lists. The decoder object carries the state between bytes,
 * so a test that needs a clean start makes a new one, while the chunking test keeps one across
 * packets. Other tests build a channel message straight from a complete byte run and check the
 * range limits of its fields. The random stream test applies that same validity check to each
 * channel message it decodes.
 */
#include "core/midi/midi_stream_decoder.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace veltrane::midi {
namespace {

using M = MidiChannelMessage;

// A message as text, so a table can state what a byte run yields.
std::string describe(const MidiInputMessage& message) {
  // Realtime events are written as the enumerator's number, so the tables below depend on the
  // enum's order: 0xF8 reads as 0 and 0xFF as 5.
  if (const auto* realtime = std::get_if<MidiRealtime>(&message.event)) {
    return "Realtime " + std::to_string(static_cast<int>(*realtime));
  }
  if (const auto* position = std::get_if<MidiSongPosition>(&message.event)) {
    return "SongPosition " + std::to_string(position->sixteenth_notes);
  }
  // With the two other events handled above, this must be a channel message; std::get throws
  // std::bad_variant_access if it is not.
  const auto& channel = std::get<MidiChannelMessage>(message.event);
  return std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        // The kind is the variant's index, from 0 for NoteOff to 6 for PitchBend, so reordering
        // the alternatives changes the expected texts.
        std::string text =
            "kind " + std::to_string(channel.message.index()) + " ch " + std::to_string(m.channel);
        if constexpr (std::is_same_v<T, M::PitchBend>) {
          text += " value " + std::to_string(m.value);
        } else if constexpr (std::is_same_v<T, M::ProgramChange>) {
          text += " program " + std::to_string(m.program);
        } else if constexpr (std::is_same_v<T, M::ChannelPressure>) {
          text += " pressure " + std::to_string(m.pressure);
        } else if constexpr (std::is_same_v<T, M::ControlChange>) {
          text += " cc " + std::to_string(m.controller) + "=" + std::to_string(m.value);
        } else if constexpr (std::is_same_v<T, M::PolyPressure>) {
          text += " pitch " + std::to_string(m.pitch) + " pressure " + std::to_string(m.pressure);
        } else {
          // Note-off and note-on share this branch and differ only in the kind number. A new
          // alternative without pitch and velocity stops compiling here.
          text += " pitch " + std::to_string(m.pitch) + " velocity " + std::to_string(m.velocity);
        }
        return text;
      },
      channel.message);
}

// The decoder is taken by reference and keeps its state after the call, so a message begun in one
// call can be completed by the next.
std::vector<std::string> decode(MidiStreamDecoder& decoder,
                                const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> out;
  for (const std::uint8_t byte : bytes) {
    if (auto message = midi_decoder_push_byte(decoder, byte)) out.push_back(describe(*message));
  }
  return out;
}

TEST(MidiStreamDecoder, ByteSequences) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> expected;
  };
  // Where two data bytes join, the low seven bits come first: 0xF2 0x10 0x02 gives 16 + 2 * 128 =
  // 272, and 0xEF 0x7F 0x7F gives 127 + 127 * 128 = 16383 on channel 15. A clock between data
  // bytes leaves the note intact, but 0xFF discards the pending 0x3C, so the 0x40 after it yields
  // nothing. Sysex and system common messages end running status, which is why data following them
  // is dropped.
  const Case cases[] = {
      {"running status",
       {0x90, 0x3C, 0x40, 0x3E, 0x40},
       {"kind 1 ch 0 pitch 60 velocity 64", "kind 1 ch 0 pitch 62 velocity 64"}},
      {"clock inside a message",
       {0x90, 0x3C, 0xF8, 0x40},
       {"Realtime 0", "kind 1 ch 0 pitch 60 velocity 64"}},
      {"velocity 0 stays a note-on", {0x90, 0x3C, 0x00}, {"kind 1 ch 0 pitch 60 velocity 0"}},
      {"two program changes",
       {0xC5, 0x10, 0x11},
       {"kind 4 ch 5 program 16", "kind 4 ch 5 program 17"}},
      {"song position then a stray data byte", {0xF2, 0x10, 0x02, 0x40}, {"SongPosition 272"}},
      {"sysex skipped and ends running status", {0x90, 0xF0, 0x7E, 0x01, 0xF7, 0x40}, {}},
      {"reset mid-message", {0x90, 0x3C, 0xFF, 0x40}, {"Realtime 5"}},
      {"undefined realtime keeps the message",
       {0x90, 0x3C, 0xF9, 0xFD, 0x40},
       {"kind 1 ch 0 pitch 60 velocity 64"}},
      {"realtime kinds",
       {0xFA, 0xFB, 0xFC, 0xFE},
       {"Realtime 1", "Realtime 2", "Realtime 3", "Realtime 4"}},
      {"system common drops its data", {0xB1, 0x07, 0xF1, 0x10, 0x20, 0xF3, 0x05}, {}},
      {"every two-byte kind",
       {0x82, 0x01, 0x02, 0xA3, 0x04, 0x05, 0xB4, 0x4A, 0x06, 0xD6, 0x07, 0xEF, 0x7F, 0x7F},
       {"kind 0 ch 2 pitch 1 velocity 2", "kind 2 ch 3 pitch 4 pressure 5", "kind 3 ch 4 cc 74=6",
        "kind 5 ch 6 pressure 7", "kind 6 ch 15 value 16383"}},
      {"data before any status",
       {0x40, 0x41, 0x90, 0x01, 0x02},
       {"kind 1 ch 0 pitch 1 velocity 2"}},
  };
  for (const Case& c : cases) {
    // A new decoder for each row keeps one row's running status from completing data in the next.
    MidiStreamDecoder decoder;
    EXPECT_EQ(decode(decoder, c.bytes), c.expected) << c.name;
  }
}

TEST(MidiStreamDecoder, ResetKeepsOnlyTheLastStatus) {
  MidiStreamDecoder decoder;
  // 0x92 breaks off the sysex and 0x3C is left pending, so the final 0xFF has state to clear. The
  // status byte survives, but with running false it no longer applies to later data.
  decode(decoder, {0xF0, 0x01, 0x92, 0x3C, 0xFF});
  EXPECT_EQ(decoder.pending, 0u);
  EXPECT_FALSE(decoder.running);
  EXPECT_FALSE(decoder.in_sysex);
  EXPECT_FALSE(decoder.song_position);
  EXPECT_EQ(decoder.status, 0x92);
}

TEST(MidiChannelMessage, FromStatusRefusesMalformedRuns) {
  // In order: empty, one data byte short, one too many, a data byte with its top bit set, a system
  // status, no status at all, two data bytes for a one-byte kind, and a bend whose high byte
  // exceeds 0x7F.
  const std::vector<std::vector<std::uint8_t>> refused = {{},
                                                          {0x90, 0x3C},
                                                          {0x90, 0x3C, 0x40, 0x00},
                                                          {0x90, 0x80, 0x40},
                                                          {0xF0, 0x01, 0x02},
                                                          {0x3C, 0x40, 0x40},
                                                          {0xC0, 0x01, 0x02},
                                                          {0xE0, 0x00, 0xFF}};
  for (const auto& bytes : refused) {
    EXPECT_FALSE(midi_channel_message_from_status(bytes).has_value()) << bytes.size();
  }
  const std::vector<std::uint8_t> bend = {0xE3, 0x00, 0x40};
  const auto built = midi_channel_message_from_status(bend);
  ASSERT_TRUE(built.has_value());
  // 0x00 is the low part and 0x40 the high part: 0 + 64 * 128 = 8192, the middle of the bend
  // range.
  EXPECT_EQ(describe({*built}), "kind 6 ch 3 value 8192");
}

TEST(MidiChannelMessage, Validity) {
  struct Case {
    M message;
    bool valid;
  };
  // Each refused row puts exactly one field a single step past its limit: 16 for a channel, 128
  // for a data value, 16384 for a bend.
  const Case cases[] = {
      {{M::NoteOn{15, 127, 127}}, true},      {{M::NoteOn{16, 0, 0}}, false},
      {{M::NoteOff{0, 128, 0}}, false},       {{M::PolyPressure{0, 0, 128}}, false},
      {{M::ControlChange{0, 128, 0}}, false}, {{M::ProgramChange{0, 128}}, false},
      {{M::ChannelPressure{0, 128}}, false},  {{M::PitchBend{0, 16383}}, true},
      {{M::PitchBend{0, 16384}}, false},      {{M::ControlChange{15, 127, 127}}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(midi_channel_message_is_valid(c.message), c.valid) << describe({c.message});
  }
}

// However the stream is cut into chunks, the decoder sees the same bytes and
// yields the same messages, and every channel message it yields is valid.
TEST(MidiStreamDecoder, ChunkingDoesNotMatter) {
  // The fixed seed makes the run repeatable. The same generator later picks the chunk lengths, so
  // the cuts vary from round to round.
  std::mt19937 random(7);
  std::vector<std::uint8_t> stream(20000);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : stream) {
    // Mostly data bytes, so that messages complete.
    b = static_cast<std::uint8_t>(random() % 4 == 0 ? byte(random) : byte(random) & 0x7F);
  }
  MidiStreamDecoder whole;
  std::vector<std::string> expected;
  for (const std::uint8_t b : stream) {
    if (auto message = midi_decoder_push_byte(whole, b)) {
      if (const auto* channel = std::get_if<MidiChannelMessage>(&message->event)) {
        ASSERT_TRUE(midi_channel_message_is_valid(*channel));
      }
      expected.push_back(describe(*message));
    }
  }
  // Guards against an empty success: two lists with few or no messages would match without testing
  // much.
  ASSERT_GT(expected.size(), 1000u);
  for (int round = 0; round < 5; ++round) {
    MidiStreamDecoder decoder;
    std::vector<std::string> got;
    std::size_t at = 0;
    while (at < stream.size()) {
      // Lengths run from 1 to 17 bytes, so cuts fall both inside messages and between them. The
      // last packet is clamped to the stream's end.
      const std::size_t chunk = 1 + random() % 17;
      // Each chunk is a packet handed over on its own; the decoder's state is
      // all that joins them.
      const std::vector<std::uint8_t> packet(
          stream.begin() + static_cast<std::ptrdiff_t>(at),
          stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + chunk)));
      for (auto& text : decode(decoder, packet)) got.push_back(std::move(text));
      at += chunk;
    }
    EXPECT_EQ(got, expected) << "round " << round;
  }
}

}  // namespace
}  // namespace veltrane::midi
