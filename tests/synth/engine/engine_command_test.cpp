/*
 * Checks the binary record of engine commands from three sides: fixed bytes for chosen commands,
 * refusal of malformed input, and random round trips. A command is written to a buffer, read back
 * through a cursor, and in the random test written again so that the two byte strings can be
 * compared. The random commands come from a seeded generator whose switches mirror the command
 * variants, so a new variant needs a new case there as well. The last test checks that a reader
 * stops at the end of its own record.
 */
#include "core/synth/engine/commands/engine_command.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/bytes.hpp"

namespace veltrane::synth {
namespace {

namespace ec = engine_command;
using Bytes = std::vector<std::uint8_t>;

// A failed write is recorded as a test failure but does not stop the caller, which goes on with
// whatever bytes were produced.
Bytes encode(const EngineCommand& command) {
  DocumentBuffer out;
  EXPECT_TRUE(write_engine_command(command, out));
  return out.bytes();
}

TEST(EngineCommandRecord, GoldenBytes) {
  struct Case {
    const char* what;
    EngineCommand command;
    Bytes bytes;
  };
  NoteCommand note_on{NoteCommand::NoteOn{60, 0.0f, 1.0f}};
  // The first byte is the command tag, and multi-byte numbers are little-endian. In the musical
  // time row, 0x00 says there is no position, 0x01 says a tempo follows, eight bytes hold 120.0
  // (0x405E000000000000), and the last 0x01 means playing. The params row ends in 28 zero bytes,
  // one 32-bit float for each of the seven piano fields.
  const Case cases[] = {
      {"nop", ec::Nop{}, {0x00}},
      {"master gain", ec::MasterGain{1.0f}, {0x06, 0x00, 0x00, 0x80, 0x3F}},
      {"track mute", ec::TrackMute{2, true}, {0x07, 0x02, 0x01}},
      {"seek",
       TransportCommand{TransportCommand::Seek{1}},
       {0x08, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"musical time",
       MusicalTime{std::nullopt, 120.0, true},
       {0x0B, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5E, 0x40, 0x01}},
      {"note on",
       ec::Note{3, note_on},
       {0x03, 0x03, 0x01, 60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F}},
      {"effect parameter",
       ec::EffectParameter{
           EffectBus{EffectBus::Track{4}}, {7, fx::EffectParameterId::RangeDb}, 1.0},
       {0x09, 0x01, 0x04, 0x07, 0x00, 0x00, 0x00, 31, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"effect reset", ec::EffectReset{EffectBus{EffectBus::Master{}}}, {0x0A, 0x00}},
      {"set loop without region",
       TransportCommand{TransportCommand::SetLoop{}},
       {0x08, 0x03, 0x00}},
      {"pitch bend",
       ec::Midi{1, MidiEvent{MidiChannelMessage{MidiChannelMessage::PitchBend{2, 0x2000}}}},
       {0x01, 0x01, 0x00, 0x06, 0x02, 0x00, 0x20}},
      {"realtime", ec::Midi{0, MidiEvent{MidiRealtime::Reset}}, {0x01, 0x00, 0x01, 0x05}},
      {"params", ec::Params{1, InstrumentParams{PianoConfig{}}},
       Bytes{0x04, 0x01, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
             0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const Bytes bytes = encode(c.command);
    EXPECT_TRUE(veltrane::test::bytes_equal(c.bytes, bytes)) << c.what;
    DocumentCursor cursor(bytes);
    auto read = read_engine_command(cursor);
    ASSERT_TRUE(read) << c.what;
    // The reader must use up the whole record, since leftover bytes would be taken for the start
    // of the next command.
    EXPECT_TRUE(cursor.empty()) << c.what;
    // Only the chosen alternative is compared here. Field values are covered by the random test,
    // which encodes the command again.
    EXPECT_EQ(read->index(), c.command.index()) << c.what;
  }
  // The note-on body is pitch, detune, velocity: nine bytes after its tag.
  DocumentBuffer out;
  ASSERT_TRUE(write_note_command_record(note_on, out));
  // The same note takes 12 bytes as a full command above. The two extra bytes are the command tag
  // and the track.
  EXPECT_EQ(out.size(), 10u);
}

TEST(EngineCommandRecord, OutOfRangeBytesAreRefused) {
  // The rows put one bad value after a valid beginning, apart from the empty input. Some carry on
  // to full length, such as the effect parameter rows with codes 32 and 229, so that the bad code
  // and not missing data causes the refusal. Flag rows use 2, because a flag byte may only be 0 or
  // 1.
  const Bytes cases[] = {
      {},                                                      // empty input
      {12},                                                    // command tag
      {0x07, 0x02, 0x02},                                      // muted
      {0x03, 0x00, 0x03, 0x02},                                // sustain pedal down
      {0x03, 0x00, 0x06},                                      // note command tag
      {0x03, 0x00, 0x00, 0x07},                                // identified kind
      {0x03, 0x00, 0x00, 0x05, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0},  // hold flag
      {0x08, 0x04},                                            // transport kind
      {0x08, 0x03, 0x02},                                      // loop flag
      {0x0B, 0x02},                                            // musical time position flag
      {0x0B, 0x00, 0x02},                                      // tempo flag
      {0x0B, 0x00, 0x00, 0x02},                                // playing
      {0x0A, 0x02, 0x00},                                      // bus kind
      {0x09, 0x00, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0},    // unassigned code
      {0x09, 0x00, 0, 0, 0, 0, 229, 0, 0, 0, 0, 0, 0, 0, 0},   // unassigned code
      {0x01, 0x00, 0x03},                                      // MIDI event kind
      {0x01, 0x00, 0x01, 0x06},                                // realtime kind
      {0x01, 0x00, 0x00, 0x07, 0, 0, 0},                       // channel message kind
      {0x04, 0x00, 0x09},                                      // instrument kind
  };
  for (const Bytes& bytes : cases) {
    DocumentCursor cursor(bytes);
    EXPECT_FALSE(read_engine_command(cursor)) << ::testing::PrintToString(bytes);
  }
}

// Draws random commands from a seeded engine, so a failing case number can be reproduced. Fields
// are drawn inside braced initialisers, which evaluate left to right. With ordinary call arguments
// the order of the draws could differ between compilers.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : engine_(seed) {}

  std::uint64_t u64() { return engine_(); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(engine_()); }
  std::uint8_t u8() { return static_cast<std::uint8_t>(engine_()); }
  // The bound must be 1..256: zero would divide by zero, and a result above 255 would be cut to
  // its low eight bits.
  std::uint8_t below(std::uint32_t bound) { return static_cast<std::uint8_t>(engine_() % bound); }
  bool coin() { return engine_() & 1; }
  // Every bit pattern, NaN payloads included.
  float f32() { return std::bit_cast<float>(u32()); }
  // NaN never equals itself, so commands holding these values cannot be compared field by field.
  // The round trip compares encoded bytes instead.
  double f64() { return std::bit_cast<double>(u64()); }
  std::optional<double> option_f64() { return coin() ? std::optional{f64()} : std::nullopt; }
  Expression expression() { return {f32(), f32(), f32(), f32()}; }
  NoteStart start() { return {u64(), u8(), f32(), f32(), expression()}; }

  // Channel and data fields take the full width of their type, beyond the 0..15 of a real MIDI
  // channel. The record must carry such values unchanged, without masking or refusing them.
  MidiEvent midi() {
    using M = MidiChannelMessage;
    switch (below(3)) {
      case 0:
        switch (below(7)) {
          case 0:
            return {M{M::NoteOff{u8(), u8(), u8()}}};
          case 1:
            return {M{M::NoteOn{u8(), u8(), u8()}}};
          case 2:
            return {M{M::PolyPressure{u8(), u8(), u8()}}};
          case 3:
            return {M{M::ControlChange{u8(), u8(), u8()}}};
          case 4:
            return {M{M::ProgramChange{u8(), u8()}}};
          case 5:
            return {M{M::ChannelPressure{u8(), u8()}}};
          default:
            return {M{M::PitchBend{u8(), static_cast<std::uint16_t>(u32())}}};
        }
      case 1:
        // Six kinds, 0 to 5. The refusal test uses 6 as the first invalid one.
        return {static_cast<MidiRealtime>(below(6))};
      default:
        return {MidiSongPosition{static_cast<std::uint16_t>(u32())}};
    }
  }

  NoteCommand note() {
    using E = IdentifiedNoteEvent;
    switch (below(6)) {
      case 0:
        switch (below(7)) {
          case 0:
            return {E{E::On{start()}}};
          case 1:
            return {E{E::Off{u64()}}};
          case 2:
            return {E{E::Expression{u64(), expression()}}};
          case 3:
            return {E{E::OnChannel{start(), expression()}}};
          case 4:
            return {E{E::ChannelExpression{u64(), expression()}}};
          case 5:
            // The hold group is optional, so both values of its flag byte are produced.
            return {E{E::KeyUp{u64(), coin() ? std::optional<HoldGroup>{u8()} : std::nullopt}}};
          default:
            return {E{E::LiftHold{u8()}}};
        }
      case 1:
        return {NoteCommand::NoteOn{u8(), f32(), f32()}};
      case 2:
        return {NoteCommand::NoteOff{u8()}};
      case 3:
        return {NoteCommand::SustainPedal{coin()}};
      case 4:
        return {NoteCommand::AllNotesOff{}};
      default:
        return {NoteCommand::AllSoundOff{}};
    }
  }

  EffectBus bus() {
    return coin() ? EffectBus{EffectBus::Master{}} : EffectBus{EffectBus::Track{u8()}};
  }

  // The twelve cases cover the twelve alternatives counted by the round-trip test. A new command
  // needs a larger bound here and a larger counter array there.
  EngineCommand command() {
    switch (below(12)) {
      case 0:
        return ec::Nop{};
      case 1:
        return ec::Midi{u8(), midi()};
      case 2:
        return ec::ResetMpeInput{u8()};
      case 3:
        return ec::Note{u8(), note()};
      case 4: {
        // A few instrument payloads; their own tests cover every kind.
        const InstrumentParams payloads[] = {
            PianoConfig{f32(), f32(), f32(), f32(), f32(), f32(), f32()},
            ModularParamChange{MacroChange{u32(), f32()}},
            ModularParamChange{GlobalControlChange{static_cast<GlobalControlId>(below(20)), f64()}},
            ModularParamChange{TuningControls{f32(), f32(), option_f64()}},
        };
        // All four payloads are built before one is picked, so the unused ones also consume random
        // numbers. Changing any of them shifts each later command of the sequence.
        return ec::Params{u8(), payloads[below(4)]};
      }
      case 5:
        return ec::TrackGain{u8(), f32()};
      case 6:
        return ec::MasterGain{f32()};
      case 7:
        return ec::TrackMute{u8(), coin()};
      case 8:
        switch (below(4)) {
          case 0:
            return TransportCommand{TransportCommand::Play{}};
          case 1:
            return TransportCommand{TransportCommand::Stop{}};
          case 2:
            return TransportCommand{TransportCommand::Seek{u64()}};
          default:
            // Start and end are drawn independently, so a region may end before it starts. The
            // record only transports the values and does not judge them.
            return TransportCommand{TransportCommand::SetLoop{
                coin() ? std::optional{LoopRegion{u64(), u64()}} : std::nullopt}};
        }
      case 9:
        // Position and tempo can be any bit pattern, including values that an engine build would
        // refuse, because range checks are not part of reading a record.
        return MusicalTime{option_f64(), option_f64(), coin()};
      case 10:
        // The parameter index passes through an eight-bit result, so the parameter count must stay
        // at or below 256 for each one to be reachable.
        return ec::EffectParameter{
            bus(),
            {u32(), static_cast<fx::EffectParameterId>(below(fx::kEffectParameterCount))},
            f64()};
      default:
        return ec::EffectReset{bus()};
    }
  }

 private:
  std::mt19937_64 engine_;
};

TEST(EngineCommandRecord, RandomCommandsRoundTripBitForBitAndEveryCutFails) {
  Generator generate(20261217);
  // Indexed by the variant's alternative, so its size must match the number of command types, or
  // the increment below would write past the end.
  std::size_t seen[12] = {};
  for (int i = 0; i < 3000; ++i) {
    const EngineCommand command = generate.command();
    ++seen[command.index()];
    const Bytes bytes = encode(command);
    DocumentCursor cursor(bytes);
    auto read = read_engine_command(cursor);
    ASSERT_TRUE(read) << "case " << i;
    EXPECT_TRUE(cursor.empty()) << "case " << i;
    EXPECT_EQ(read->index(), command.index());
    // Comparing the two encodings covers each written field, NaN payloads included, without
    // needing equality on commands.
    ASSERT_TRUE(veltrane::test::bytes_equal(bytes, encode(*read))) << "case " << i;
    // Cuts run from the empty input to one byte short of the full record. For the six-byte track
    // gain that means lengths 0 to 5. Each must fail, so no shortened record can pass as a
    // different valid command.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      DocumentCursor cut(std::span<const std::uint8_t>(bytes).first(length));
      ASSERT_FALSE(read_engine_command(cut)) << "case " << i << " cut at " << length;
    }
  }
  // Guards the test itself: a command type that was never drawn would otherwise go unchecked
  // without notice.
  for (std::size_t count : seen) EXPECT_GT(count, 0u);
}

TEST(EngineCommandRecord, ReadsOnlyItsOwnBytes) {
  Bytes bytes = encode(ec::TrackGain{1, 0.5f});
  const std::size_t length = bytes.size();
  // The extra byte stands for whatever follows in a longer stream. It must stay unread for
  // commands to be read one after another.
  bytes.push_back(0xEE);
  DocumentCursor cursor(bytes);
  ASSERT_TRUE(read_engine_command(cursor));
  EXPECT_EQ(cursor.remaining(), 1u);
  // One byte each for the tag and the track, then four for the float.
  EXPECT_EQ(length, 6u);
}

}  // namespace
}  // namespace veltrane::synth
