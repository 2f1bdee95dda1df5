/*
 * Tests the take file: a 52-byte header followed by one record for each command, with its frame,
 * sequence and encoded command. Takes are built and validated in memory, encoded, and compared
 * with fixed bytes or decoded and encoded again. Other tests edit header fields in place and
 * expect a particular error, which also fixes the order of the decoder's checks. The central rule
 * is that a take has exactly one file: the lowest version that holds its content and the narrowest
 * form of each value.
 */
#include "core/synth/project/take/take_file.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::synth {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Command i gets frame 10 * i and sequence i, so both rise along the list as the records need. The
// sequence count and the command count are both the list size, and the end must not lie before the
// last frame.
RecordedTake make_take_file_take(std::vector<EngineCommand> commands, std::uint64_t end = 1000,
                                 std::uint32_t status = 0) {
  std::vector<RecordedCommand> list;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    list.push_back({commands[i], 10 * i, i});
  }
  TakeMetadata m{0, end, commands.size(), commands.size(), 48000, status, true};
  return validate_recorded_take(m, std::move(list)).value();
}

// Puts the change on track 2, so a version case differs from the others only in the kind of change
// it holds.
EngineCommand modular(ModularParamChange change) {
  return engine_command::Params{2, InstrumentParams{change}};
}

void put_u32_at(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put_u64_at(Bytes& bytes, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Zeros supply the start, sequence count, status and command count, at offsets 16, 32, 40 and 44.
// Only the version, the rate and an end of 100 are filled in, which makes a complete take without
// commands when the version is 1.
Bytes empty_take_file(std::uint32_t version) {
  Bytes bytes = {0x4B, 0x5A, 0x52, 0x45, 0x43, 0x00, 0x0D, 0x0A};
  bytes.resize(52, 0);
  put_u32_at(bytes, 8, version);
  put_u32_at(bytes, 12, 48000);
  put_u64_at(bytes, 24, 100);
  return bytes;
}

// Fixes the format against a literal, which a round trip alone cannot do: a change made alike in
// encoder and decoder would pass it. The size is 52 + 17 + 21 + 28 = 118 bytes.
TEST(TakeFile, GoldenBytesOfASmallTake) {
  const RecordedTake take = make_take_file_take(
      {engine_command::Nop{}, engine_command::MasterGain{0.5f},
       engine_command::Note{1, NoteCommand{NoteCommand::NoteOn{60, 0.0f, 1.0f}}}});
  const Bytes expected = {
      // magic, version 1, 48000 Hz
      0x4B, 0x5A, 0x52, 0x45, 0x43, 0x00, 0x0D, 0x0A, 0x01, 0x00, 0x00, 0x00, 0x80, 0xBB, 0x00,
      0x00,
      // start 0, end 1000, 3 sequences, status 0, 3 commands
      0, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3,
      0, 0, 0, 0, 0, 0, 0,
      // frame 0, sequence 0, Nop
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00,
      // frame 10, sequence 1, MasterGain 0.5
      10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x06, 0x00, 0x00, 0x00, 0x3F,
      // frame 20, sequence 2, Note track 1, NoteOn 60, detune 0, velocity 1
      20, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x01, 0x01, 60, 0, 0, 0, 0, 0x00, 0x00,
      0x80, 0x3F};
  const Bytes bytes = encode_performance_file(take).value();
  EXPECT_EQ(bytes, expected);
  const RecordedTake back = decode_performance_file(bytes).value();
  // The header has no field for this flag; a decoded take comes back sealed.
  EXPECT_TRUE(back.metadata().sealed);
  EXPECT_EQ(back.commands().size(), 3u);
  EXPECT_EQ(encode_performance_file(back).value(), bytes);
}

TEST(TakeFile, WritesTheLowestVersionThatHoldsTheContent) {
  const ParameterKey key{7, ParameterId{}};
  GlobalControlChange global;
  global.value = 0.25;
  // The version is the highest that any single command needs, not that of the last one. In the
  // final case the needs are 6, 5 and 3, so the file says 6 although the macro64 comes first.
  const struct {
    const char* name;
    std::vector<EngineCommand> commands;
    std::uint32_t version;
  } cases[] = {
      {"empty", {}, 1},
      {"narrow macro 255", {modular(MacroChange{255, 1.0f})}, 1},
      {"musical time", {MusicalTime{2.0, 120.0, true}}, 2},
      {"wide macro 300", {modular(MacroChange{300, 1.0f})}, 3},
      {"global control", {modular(global)}, 4},
      {"musical time and parameter64",
       {MusicalTime{std::nullopt, 90.0, false}, modular(ParameterChange64{key, 0.5})},
       5},
      {"macro64 beats the rest",
       {modular(MacroChange64{3, 0.5}), modular(ParameterChange64{key, 0.5}),
        modular(MacroChange{300, 1.0f})},
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = encode_performance_file(make_take_file_take(c.commands)).value();
    std::uint32_t version = 0;
    std::memcpy(&version, bytes.data() + 8, 4);
    EXPECT_EQ(version, c.version);
    const auto back = decode_performance_file(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(encode_performance_file(*back).value(), bytes);
    // Declaring a version above or below the content's is refused.
    for (std::uint32_t other = kTakeFileVersionFirst; other <= kTakeFileVersionLast; ++other) {
      // The other numbers are all supported versions, so the refusal is InvalidFile and not
      // UnsupportedVersion.
      if (other == c.version) continue;
      Bytes changed = bytes;
      put_u32_at(changed, 8, other);
      EXPECT_EQ(decode_performance_file(changed).error(), RecordingError::InvalidFile) << other;
    }
  }
}

TEST(TakeFile, RefusesMalformedHeaders) {
  using E = RecordingError;
  const auto with = [](Bytes bytes, auto change) {
    change(bytes);
    return bytes;
  };
  // Id 255 still fits the narrow form, so the wide form would give the same take a second file.
  // The sequence and command counts are set to 1 to match the one record, leaving the form as the
  // only thing to refuse.
  Bytes wide_macro_255 = empty_take_file(3);
  put_u64_at(wide_macro_255, 32, 1);
  put_u64_at(wide_macro_255, 44, 1);
  // frame 0, sequence 0, Params track 0, Modular, wide macro id 255, value 1.0
  const Bytes record = {0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0, 0, 0,    0,
                        0, 0, 4, 0, 0, 6, 255, 0, 0, 0, 0, 0, 0x80, 0x3F};
  wide_macro_255.insert(wide_macro_255.end(), record.begin(), record.end());
  // Long enough to hold the version but too short for the header, which shows which check comes
  // first: version 9 reports UnsupportedVersion, while version 1 gets as far as the length and
  // reports InvalidFile.
  Bytes thirty_bytes = empty_take_file(9);
  thirty_bytes.resize(30);
  // An empty error means the file must decode. The command limit is tested before the bytes left,
  // so 1000001 commands give TooLarge even though no record follows.
  const struct {
    const char* name;
    Bytes bytes;
    std::optional<E> error;
  } cases[] = {
      {"empty take of 52 bytes", empty_take_file(1), std::nullopt},
      {"version 2 without musical time", empty_take_file(2), E::InvalidFile},
      {"30 bytes, version 9", thirty_bytes, E::UnsupportedVersion},
      {"30 bytes, version 1", with(thirty_bytes, [](Bytes& b) { put_u32_at(b, 8, 1); }),
       E::InvalidFile},
      {"version 0", empty_take_file(0), E::UnsupportedVersion},
      {"11 bytes", with(empty_take_file(1), [](Bytes& b) { b.resize(11); }), E::InvalidFile},
      {"wrong magic", with(empty_take_file(1), [](Bytes& b) { b[4] = 'D'; }), E::InvalidFile},
      {"1000001 commands", with(empty_take_file(1), [](Bytes& b) { put_u64_at(b, 44, 1000001); }),
       E::TooLarge},
      {"u64 maximum commands", with(empty_take_file(1), [](Bytes& b) { put_u64_at(b, 44, ~0ull); }),
       E::TooLarge},
      {"3 commands in 60 bytes",
       with(empty_take_file(1),
            [](Bytes& b) {
              // 60 bytes leave 8 after the header, while a record needs at least 17: 8 for the
              // frame, 8 for the sequence and 1 for the command.
              put_u64_at(b, 44, 3);
              b.resize(60);
            }),
       E::InvalidFile},
      {"trailing byte", with(empty_take_file(1), [](Bytes& b) { b.push_back(0); }), E::InvalidFile},
      {"sample rate 7999", with(empty_take_file(1), [](Bytes& b) { put_u32_at(b, 12, 7999); }),
       E::InvalidSampleRate},
      {"start after end", with(empty_take_file(1), [](Bytes& b) { put_u64_at(b, 16, 101); }),
       E::InvalidTake},
      {"wide macro form with id 255", wide_macro_255, E::InvalidFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = decode_performance_file(c.bytes);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error);
    } else {
      ASSERT_TRUE(result.has_value());
      EXPECT_TRUE(result->commands().empty());
      EXPECT_TRUE(result->metadata().sealed);
    }
  }
}

// Each truncation fails; each single-byte change either fails or names another
// take whose file is exactly the changed bytes.
TEST(TakeFile, EveryTruncationAndByteChangeIsRefusedOrCanonical) {
  GlobalControlChange global;
  global.value = 0.5;
  const Bytes bytes =
      encode_performance_file(
          make_take_file_take({engine_command::Midi{0, MidiEvent{MidiRealtime::Start}},
                               modular(global),
                               engine_command::EffectReset{EffectBus{EffectBus::Track{3}}},
                               TransportCommand{TransportCommand::Seek{5}}}))
          .value();
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(decode_performance_file(std::span(bytes.data(), n)).has_value()) << n;
  }
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    // The masks flip the lowest bit, the highest bit and all bits of a byte, giving a near value,
    // a distant one and the complement.
    for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
      Bytes changed = bytes;
      changed[at] ^= mask;
      const auto take = decode_performance_file(changed);
      if (take) {
        // A change that decodes must survive encoding unchanged. A difference would mean the
        // decoder accepted bytes it did not keep, or a second spelling of the same take.
        EXPECT_EQ(encode_performance_file(*take).value(), changed) << at;
      }
    }
  }
}

// The file keeps numbers as given, without clamping: pitch 255 lies beyond the MIDI range of 0 to
// 127 and still comes back. Judging such values is left to whoever plays the take.
TEST(TakeFile, StoresValuesAsWritten) {
  const Bytes bytes =
      encode_performance_file(
          make_take_file_take({engine_command::TrackGain{255, -3.0f},
                               engine_command::Note{200, NoteCommand{NoteCommand::NoteOff{255}}},
                               engine_command::ResetMpeInput{255}}))
          .value();
  const RecordedTake back = decode_performance_file(bytes).value();
  // std::get throws when the variant holds another alternative, so these lines check the command
  // type as well as the value.
  EXPECT_EQ(std::get<engine_command::TrackGain>(back.commands()[0].command).track, 255);
  const auto& note = std::get<engine_command::Note>(back.commands()[1].command);
  EXPECT_EQ(note.track, 200);
  EXPECT_EQ(std::get<NoteCommand::NoteOff>(note.command.command).pitch, 255);
  EXPECT_EQ(std::get<engine_command::ResetMpeInput>(back.commands()[2].command).input, 255);
}

}  // namespace
}  // namespace veltrane::synth
