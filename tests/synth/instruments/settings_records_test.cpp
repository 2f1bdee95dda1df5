/*
 * Fixes the byte form of the instrument settings and shows that it reads back. Small helpers write
 * a value into a DocumentBuffer and hand over its bytes, which tests compare with bytes built by
 * hand, while a DocumentCursor drives the readers over good, altered or shortened input. Three
 * forms are covered: the change commands, the nested entry that puts a kind tag before its record,
 * and the global controls record. Generator supplies random values for a round trip that is
 * compared as bytes. The last test leaves bytes aside, turns changes into global controls changes
 * and applies one to a state.
 */
#include "core/synth/instruments/settings/settings_records.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/bytes.hpp"

namespace veltrane::synth {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The writer is passed in, so one helper serves each record type. The check inside is EXPECT
// because ASSERT cannot be used in a function that returns a value; after a failed write the
// caller gets whatever bytes were added.
template <typename T, typename Write>
Bytes encode(const T& value, Write write) {
  DocumentBuffer out;
  EXPECT_TRUE(write(value, out));
  return out.bytes();
}

// The first byte is the kind tag and the record follows, so offsets into these bytes are one
// higher than offsets into the record.
Bytes encode_params(const InstrumentParams& params) {
  DocumentBuffer out;
  EXPECT_TRUE(write_nested_control_entry(params, out));
  return out.bytes();
}

// The change record alone, starting with its own tag and without the kind tag that encode_params
// puts in front.
Bytes encode_change(const ModularParamChange& change) {
  DocumentBuffer out;
  EXPECT_TRUE(binary_encode_engine_command(change, out));
  return out.bytes();
}

// Writes the low byte first: 2.0f has the bits 0x40000000 and becomes 00 00 00 40. The bits are
// copied as they are, so even a NaN keeps its payload.
void append_f32(Bytes& bytes, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
void append_f64(Bytes& bytes, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

TEST(ModularParamChangeRecord, MacroIdsHaveOneRecordEach) {
  // Ids up to 255 take tag 1 and a single id byte; from 256 on the tag is 6 and the id takes four
  // bytes, low byte first. 0.5f ends both as 00 00 00 3F.
  EXPECT_TRUE(veltrane::test::bytes_equal(Bytes{0x01, 0xFF, 0x00, 0x00, 0x00, 0x3F},
                                          encode_change(MacroChange{255, 0.5f})));
  EXPECT_TRUE(
      veltrane::test::bytes_equal(Bytes{0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F},
                                  encode_change(MacroChange{256, 0.5f})));
  // Id 5 in the wide form. The reader refuses it because the short form exists for that id;
  // accepting both would give one change two encodings.
  const Bytes wide_small = {0x06, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F};
  DocumentCursor cursor(wide_small);
  EXPECT_EQ(binary_decode_engine_command(cursor).error(), CodecError::Invalid);
}

TEST(ModularParamChangeRecord, GlobalControlIdStopsAtNineteen) {
  const Bytes bytes = encode_change(GlobalControlChange{GlobalControlId::ReferenceHz, 432.0});
  // Tag 7, the id in one byte, then the value as eight bytes.
  Bytes expected = {7, 19};
  append_f64(expected, 432.0);
  EXPECT_TRUE(veltrane::test::bytes_equal(expected, bytes));
  DocumentCursor cursor(bytes);
  auto read = binary_decode_engine_command(cursor);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::get<GlobalControlChange>(*read).id, GlobalControlId::ReferenceHz);
  Bytes twenty = bytes;
  // 20 is the first id past the last valid one, and all other bytes stay valid, so only the range
  // check can fail.
  twenty[1] = 20;
  DocumentCursor bad(twenty);
  EXPECT_EQ(binary_decode_engine_command(bad).error(), CodecError::Invalid);
}

TEST(ModularParamChangeRecord, ParameterKeyIsWrittenByName) {
  const ParameterKey key{3, ParameterId::fixed(ParameterKind::Ratio)};
  // The tag, the number 3 in four bytes, the length of the name, its letters, a zero byte and then
  // the value. Since the name itself is stored, renaming a parameter would change the format.
  Bytes expected = {0, 3, 0, 0, 0, 5, 'r', 'a', 't', 'i', 'o', 0};
  append_f32(expected, 2.0f);
  EXPECT_TRUE(veltrane::test::bytes_equal(expected, encode_change(ParameterChange{key, 2.0f})));
  Bytes unknown = expected;
  // Offset 6 is the first letter. The length stays at 5, so the bytes still parse and only the
  // lookup of the name "xatio" fails.
  unknown[6] = 'x';
  DocumentCursor cursor(unknown);
  EXPECT_EQ(binary_decode_engine_command(cursor).error(), CodecError::Invalid);
}

TEST(TuningControlsRecord, ReferenceAddsEightBytes) {
  // Two floats and a presence byte make 9; a reference adds a double.
  EXPECT_EQ(encode(TuningControls{1, 2, std::nullopt}, write_tuning_controls).size(), 9u);
  EXPECT_EQ(encode(TuningControls{1, 2, 432.0}, write_tuning_controls).size(), 17u);
}

TEST(InstrumentParamsRecord, KindTagsAndRecordSizes) {
  struct Case {
    InstrumentParams params;
    std::uint8_t tag;
    std::size_t record;
  };
  // The sizes follow from the fields. The subtractive record is 2 * 14 for the oscillators, 4 for
  // the noise level, 20 for the filter, 2 * 16 for the envelopes, 8 for the vibrato and 4 for the
  // gain, which is 96. The FM record is 1 + 4 * 32 + 8 = 137. A guitar string is the 44 bytes of a
  // guitar and three more.
  const Case cases[] = {
      {ModularParamChange{MacroChange{1, 0}}, 0, 6},
      {SubtractiveConfig{}, 1, 96},
      {AdditiveConfig{}, 2, 37},
      {FmConfig{}, 3, 137},
      {PluckConfig{}, 4, 20},
      {SamplerConfig{}, 5, 34},
      {PianoConfig{}, 6, 28},
      {GuitarConfig{}, 7, 44},
      {GuitarStringConfig{}, 8, 47},
  };
  for (const Case& c : cases) {
    const Bytes bytes = encode_params(c.params);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], c.tag) << "kind " << c.params.index();
    // The size excludes the kind tag, hence the 1. Adding or dropping a field changes it and makes
    // stored records unreadable in the old layout.
    EXPECT_EQ(bytes.size(), 1 + c.record) << "kind " << c.params.index();
  }
}

TEST(InstrumentParamsRecord, SamplerFieldOrder) {
  SamplerConfig config;
  config.root_pitch = 0x3C;
  config.tune_cents = 1.0f;
  config.loop_mode = LoopMode::Forward;
  // Each byte of the two frame numbers is different, so a wrong byte order or a swap of start and
  // end would show.
  config.loop_start_frame = 0x01020304;
  config.loop_end_frame = 0x05060708;
  config.amp_env = AdsrConfig{1, 2, 3, 4};
  config.gain = 0.5f;
  Bytes expected = {5, 0x3C};
  append_f32(expected, 1.0f);
  // The leading 1 is the loop mode, followed by the start and the end frame with their low bytes
  // first.
  expected.insert(expected.end(), {1, 4, 3, 2, 1, 8, 7, 6, 5});
  for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 0.5f}) append_f32(expected, v);
  EXPECT_TRUE(veltrane::test::bytes_equal(expected, encode_params(config)));
}

// Play mode, tuning and memory stay at their defaults, which gives the shortest form of the global
// record. full_state builds on this one.
GlobalControlState poly_state() {
  GlobalControlState state;
  state.voice = VoiceConfig{AdsrConfig{1, 2, 0.5f, 4}, 0.25f, 0.75f};
  state.inherited_reference = 440.0;
  return state;
}

TEST(GlobalControlsRecord, PolyphonicWithoutOverrideOrMemoryIsFortyThreeBytes) {
  Bytes expected;
  for (float v : {1.0f, 2.0f, 0.5f, 4.0f, 0.25f, 0.75f}) append_f32(expected, v);
  expected.push_back(0);  // polyphonic
  append_f32(expected, 0.0f);
  append_f32(expected, 0.0f);
  expected.push_back(0);  // no reference override
  expected.push_back(0);  // no control memory
  append_f64(expected, 440.0);
  // 24 bytes of voice settings, 1 for the play mode, 8 of tuning, 2 presence bytes and 8 for the
  // inherited reference.
  ASSERT_EQ(expected.size(), 43u);
  EXPECT_TRUE(
      veltrane::test::bytes_equal(expected, encode(poly_state(), write_global_controls_record)));
}

// Fills each optional part. The three references (415, 432 and 442) and the glide times all
// differ, so a part written in the wrong place changes the bytes.
GlobalControlState full_state() {
  GlobalControlState state = poly_state();
  MonoConfig mono;
  mono.priority = NotePriority::LowestKey;
  mono.legato = true;
  mono.velocity = LegatoVelocity::FollowNote;
  mono.glide_application = GlideApplication::OverlapOnly;
  mono.glide.law = Glide::Exponential{10.0f, 20.0f};
  state.play_mode.mode = PlayMode::Monophonic{mono};
  state.tuning = TuningControls{-2.0f, 5.0f, 415.0};
  state.memory.mono = mono;
  // The remembered glide follows another law than the live one, so the linear and the exponential
  // form both occur in one record.
  state.memory.mono.glide.law = Glide::Linear{3.0f, 4.0f};
  state.memory.linear = LinearGlideControls{30, 40};
  state.memory.exponential = ExponentialGlideControls{90, 130};
  state.memory.reference = 432.0;
  state.memory.flags =
      kMemoryExists | kMemoryMono | kMemoryLinear | kMemoryExponential | kMemoryReference;
  state.inherited_reference = 442.0;
  return state;
}

TEST(GlobalControlsRecord, MonophonicWithEveryPartIsOneHundredFiveBytes) {
  const Bytes bytes = encode(full_state(), write_global_controls_record);
  Bytes expected;
  for (float v : {1.0f, 2.0f, 0.5f, 4.0f, 0.25f, 0.75f}) append_f32(expected, v);
  // In order: monophonic, lowest key, legato on, follow the note, overlap only, and glide tag 2
  // for the exponential law, whose two times come next.
  expected.insert(expected.end(), {1, 2, 1, 1, 1, 2});
  append_f32(expected, 10.0f);
  append_f32(expected, 20.0f);
  append_f32(expected, -2.0f);
  append_f32(expected, 5.0f);
  expected.push_back(1);
  append_f64(expected, 415.0);
  // The first two bytes say that the memory and its mono part are present. Then come the same four
  // mono settings as above and glide tag 1 for the linear law.
  expected.insert(expected.end(), {1, 1, 2, 1, 1, 1, 1});
  append_f32(expected, 3.0f);
  append_f32(expected, 4.0f);
  expected.push_back(1);
  append_f32(expected, 30.0f);
  append_f32(expected, 40.0f);
  expected.push_back(1);
  append_f32(expected, 90.0f);
  append_f32(expected, 130.0f);
  expected.push_back(1);
  append_f64(expected, 432.0);
  append_f64(expected, 442.0);
  ASSERT_EQ(expected.size(), 105u);
  EXPECT_TRUE(veltrane::test::bytes_equal(expected, bytes));

  DocumentCursor cursor(bytes);
  auto read = read_global_controls_record(cursor);
  ASSERT_TRUE(read);
  // An empty cursor shows that the reader took exactly the bytes the writer made; a record inside
  // a longer document depends on that.
  EXPECT_TRUE(cursor.empty());
  EXPECT_TRUE(global_controls_equal(*read, full_state()));
  EXPECT_EQ(read->memory.flags, full_state().memory.flags);
}

TEST(GlobalControlsRecord, AbsentMemoryPartsReadAsDefaults) {
  GlobalControlState state = poly_state();
  state.memory.flags = kMemoryExists;
  const Bytes bytes = encode(state, write_global_controls_record);
  // The 43 bytes of the short form and one presence byte of 0 for each of the mono, linear,
  // exponential and reference parts.
  EXPECT_EQ(bytes.size(), 47u);
  DocumentCursor cursor(bytes);
  auto read = read_global_controls_record(cursor);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->memory.flags, kMemoryExists);
  // The record holds no times for these parts, so the reader has to supply the defaults itself.
  EXPECT_EQ(read->memory.linear, (LinearGlideControls{24.0f, 36.0f}));
  EXPECT_EQ(read->memory.exponential, (ExponentialGlideControls{80.0f, 120.0f}));
}

// Every byte offset holding an enumeration, boolean or tag of a record, with
// the first value out of its range.
struct BadByte {
  const char* what;
  std::size_t offset;
  std::uint8_t value;
};

TEST(SettingsRecords, OutOfRangeBytesAreInvalid) {
  const Bytes global = encode(full_state(), write_global_controls_record);
  // Offsets into the 105-byte record of full_state. The live mono part starts at 25 and the
  // remembered one at 57, and each presence byte comes just before its part. If full_state or the
  // layout changes, these numbers must change with it.
  const BadByte global_cases[] = {
      {"play mode tag", 24, 2},        {"priority", 25, 3},          {"legato", 26, 2},
      {"legato velocity", 27, 2},      {"glide application", 28, 2}, {"glide tag", 29, 3},
      {"reference tag", 46, 2},        {"memory tag", 55, 2},        {"memory mono tag", 56, 2},
      {"memory glide tag", 61, 3},     {"linear tag", 70, 2},        {"exponential tag", 79, 2},
      {"reference memory tag", 88, 2},
  };
  for (const BadByte& c : global_cases) {
    // A fresh copy for each case, so that exactly one byte is wrong and the error can come from
    // nothing else.
    Bytes input = global;
    input[c.offset] = c.value;
    DocumentCursor cursor(input);
    EXPECT_EQ(read_global_controls_record(cursor).error(), CodecError::Invalid) << c.what;
  }

  SubtractiveConfig subtractive;
  FmConfig fm;
  const Bytes sampler = encode_params(SamplerConfig{});
  struct ParamsCase {
    const char* what;
    Bytes bytes;
    std::size_t offset;
    std::uint8_t value;
    // Whether the record still reads with the byte at its last valid value.
    bool last_reads = true;
  };
  // Offsets count the kind tag, so the second oscillator starts at 1 + 14 = 15, and those inside a
  // modular change also count its own tag. last_reads is false where the lower value would select
  // a form of another length: kind tag 8 wants a 47-byte guitar string, but only the 20 bytes of a
  // plucked string follow.
  const ParamsCase cases[] = {
      {"kind tag", encode_params(PluckConfig{}), 0, 9, false},
      {"osc1 waveform", encode_params(subtractive), 1, 4},
      {"osc2 waveform", encode_params(subtractive), 15, 4},
      {"fm algorithm", encode_params(fm), 1, 6},
      {"loop mode", sampler, 6, 2},
      {"modular change tag", encode_params(ModularParamChange{MacroChange{1, 0}}), 1, 11, false},
      {"mono priority", encode_params(ModularParamChange{MonoConfig{}}), 2, 3},
      {"glide tag", encode_params(ModularParamChange{MonoConfig{}}), 6, 3, false},
      {"tuning reference tag", encode_params(ModularParamChange{TuningControls{}}), 10, 2, false},
  };
  for (const ParamsCase& c : cases) {
    Bytes input = c.bytes;
    // Stops here if a record got shorter, since the next line would otherwise write past its end.
    ASSERT_LT(c.offset, input.size()) << c.what;
    input[c.offset] = c.value;
    DocumentCursor cursor(input);
    EXPECT_EQ(read_nested_control_entry(cursor).error(), CodecError::Invalid) << c.what;
    // One below the first bad value is the last good one, so the pair of checks pins the limit
    // from both sides.
    input[c.offset] = static_cast<std::uint8_t>(c.value - 1);
    DocumentCursor good(input);
    if (c.last_reads) {
      EXPECT_TRUE(read_nested_control_entry(good)) << c.what << " at its last value";
    }
  }
}

// Random bit patterns for every float, NaN payloads included.
class Generator {
 public:
  // The same seed gives the same draws, so a failing case number can be run again.
  explicit Generator(std::uint64_t seed) : engine_(seed) {}

  float f32() { return std::bit_cast<float>(static_cast<std::uint32_t>(engine_())); }
  double f64() { return std::bit_cast<double>(static_cast<std::uint64_t>(engine_())); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(engine_()); }
  // The result is below the bound. 256 covers a whole byte, while an enumeration passes its number
  // of values so that only valid ones come out.
  std::uint8_t byte(std::uint32_t bound) { return static_cast<std::uint8_t>(engine_() % bound); }
  bool coin() { return engine_() & 1; }

  // Braces evaluate their parts from left to right, so the draws happen in a fixed order.
  // Function-call parentheses would not promise that.
  AdsrConfig adsr() { return {f32(), f32(), f32(), f32()}; }
  OscConfig osc() {
    // The cast to a signed byte covers negative octaves as well: 254 becomes -2.
    return {static_cast<Waveform>(byte(4)), static_cast<std::int8_t>(byte(256)), f32(), f32(),
            f32()};
  }
  GuitarConfig guitar() {
    return {f32(), f32(), f32(), f32(), f32(), f32(), f32(), f32(), f32(), f32(), u32()};
  }
  MonoConfig mono() {
    MonoConfig config;
    config.priority = static_cast<NotePriority>(byte(3));
    config.legato = coin();
    config.velocity = static_cast<LegatoVelocity>(byte(2));
    config.glide_application = static_cast<GlideApplication>(byte(2));
    switch (byte(3)) {
      case 0:
        config.glide.law = Glide::Off{};
        break;
      case 1:
        config.glide.law = Glide::Linear{f32(), f32()};
        break;
      default:
        config.glide.law = Glide::Exponential{f32(), f32()};
    }
    return config;
  }
  std::optional<double> option_f64() { return coin() ? std::optional{f64()} : std::nullopt; }
  GlobalControlState global() {
    GlobalControlState state;
    state.voice = VoiceConfig{adsr(), f32(), f32()};
    // Otherwise the play mode stays polyphonic, so both forms of the record occur.
    if (coin()) state.play_mode.mode = PlayMode::Monophonic{mono()};
    state.tuning = TuningControls{f32(), f32(), option_f64()};
    if (coin()) {
      // Shifting 0 to 15 left by one fills the four bits above the lowest, so the optional parts
      // appear in any mix while kMemoryExists stays set.
      state.memory.flags = static_cast<std::uint8_t>(kMemoryExists | (byte(16) << 1));
      // The values are filled in whether or not their flag is set. Those without a flag are not
      // written, which is one reason why the round trip compares bytes and not the structs.
      state.memory.mono = mono();
      state.memory.linear = LinearGlideControls{f32(), f32()};
      state.memory.exponential = ExponentialGlideControls{f32(), f32()};
      state.memory.reference = f64();
    }
    state.inherited_reference = f64();
    return state;
  }
  ParameterKey key() {
    // A fixed parameter and a family member.
    return coin() ? ParameterKey{u32(), ParameterId::fixed(ParameterKind::Ratio)}
                  : ParameterKey{u32(), ParameterId::member(ParameterKind::PartialRatio, byte(8))};
  }
  ModularParamChange change() {
    switch (byte(10)) {
      case 0:
        return ParameterChange{key(), f32()};
      case 1:
        return ParameterChange64{key(), f64()};
      case 2:
        // Half of the ids are below 256, so both the short and the wide macro record are drawn;
        // u32 alone would almost never give a short one.
        return MacroChange{coin() ? byte(256) : u32(), f32()};
      case 3:
        return MacroChange64{u32(), f64()};
      case 4:
        return VoiceConfig{adsr(), f32(), f32()};
      case 5:
        return Expression{f32(), f32(), f32(), f32()};
      case 6:
        return TuningControls{f32(), f32(), option_f64()};
      case 7:
        return mono();
      case 8:
        // Ids 0 to 19, the whole valid range; 20 would be refused by the reader.
        return GlobalControlChange{static_cast<GlobalControlId>(byte(20)), f64()};
      default:
        return global();
    }
  }
  InstrumentParams params() {
    // These case numbers only pick a kind and are not the tags: a guitar is case 5 here but tag 7
    // in the record.
    switch (byte(9)) {
      case 0:
        return change();
      case 1:
        return SubtractiveConfig{
            osc(),  osc(),  f32(),          {f32(), f32(), f32(), f32(), f32()},
            adsr(), adsr(), {f32(), f32()}, f32()};
      case 2:
        return AdditiveConfig{byte(256), f32(), f32(), f32(), f32(), adsr(), f32()};
      case 3: {
        FmConfig config;
        config.algorithm = static_cast<FmAlgorithm>(byte(6));
        for (FmOpConfig& op : config.ops) op = {f32(), f32(), f32(), f32(), adsr()};
        config.feedback = f32();
        config.gain = f32();
        return config;
      }
      case 4:
        return PluckConfig{f32(), f32(), f32(), f32(), f32()};
      case 5:
        return guitar();
      case 6:
        return SamplerConfig{byte(256), f32(), static_cast<LoopMode>(byte(2)), u32(), u32(),
                             adsr(),    f32()};
      case 7:
        return PianoConfig{f32(), f32(), f32(), f32(), f32(), f32(), f32()};
      default:
        return GuitarStringConfig{guitar(), byte(256), byte(256), byte(256)};
    }
  }

 private:
  // Each method draws from this one engine, so adding or moving a draw changes all the values
  // after it.
  std::mt19937_64 engine_;
};

TEST(InstrumentParamsRecord, RandomValuesRoundTripBitForBitAndEveryCutFails) {
  Generator generate(0x5eed);
  std::size_t kinds_seen[9] = {};
  for (int i = 0; i < 2000; ++i) {
    const InstrumentParams params = generate.params();
    // Counted by variant index, so the loop at the end can show that the draws reached all nine
    // kinds.
    ++kinds_seen[params.index()];
    const Bytes bytes = encode_params(params);
    DocumentCursor cursor(bytes);
    auto read = read_nested_control_entry(cursor);
    ASSERT_TRUE(read) << "case " << i;
    EXPECT_TRUE(cursor.empty()) << "case " << i;
    EXPECT_EQ(read->index(), params.index());
    // The value is written again and compared as bytes, because a NaN is not equal to itself and
    // comparing the structs would fail on it.
    ASSERT_TRUE(veltrane::test::bytes_equal(bytes, encode_params(*read))) << "case " << i;
    // One case in twenty, 100 of the 2000, is also cut at each length from 0 to one byte short of
    // the whole, as trying them all would multiply the work.
    if (i % 20 == 0) {
      for (std::size_t length = 0; length < bytes.size(); ++length) {
        // The cut is a view into bytes, not a copy, so bytes has to live as long as the cursor.
        DocumentCursor cut(std::span<const std::uint8_t>(bytes).first(length));
        ASSERT_FALSE(read_nested_control_entry(cut)) << "case " << i << " cut at " << length;
      }
    }
  }
  for (std::size_t seen : kinds_seen) EXPECT_GT(seen, 0u);
}

// One entry of each variant with values that differ field by field, so a
// swapped or dropped field shows in the bytes.
std::vector<InstrumentParams> one_entry_per_tag() {
  Generator generate(0xc0de);
  FmConfig fm;
  // 5 is the last valid algorithm; OutOfRangeBytesAreInvalid shows that 6 is refused.
  fm.algorithm = FmAlgorithm{5};
  for (FmOpConfig& op : fm.ops) op = {generate.f32(), 2.0f, 0.5f, 0.25f, generate.adsr()};
  GuitarConfig guitar{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xA1B2C3D4};
  // The order is that of the tags, because the round-trip test takes the position in this list as
  // the tag it expects. A new kind belongs at the end, and the expected count of nine has to grow
  // with it.
  return {
      ModularParamChange{MacroChange{300, 0.75f}},
      SubtractiveConfig{{Waveform{3}, -2, 1, 2, 3}, {}, 0.5f, {}, {}, {}, {}, 1.5f},
      AdditiveConfig{17, 1, 2, 3, 4, {5, 6, 7, 8}, 9},
      fm,
      PluckConfig{1, 2, 3, 4, 5},
      SamplerConfig{60, 1, LoopMode{1}, 7, 9, {1, 2, 3, 4}, 0.5f},
      PianoConfig{1, 2, 3, 4, 5, 6, 7},
      guitar,
      GuitarStringConfig{guitar, 255, 254, 253},
  };
}

TEST(NestedControlEntry, EachTagRoundTripsAndEveryCutIsInvalid) {
  const std::vector<InstrumentParams> entries = one_entry_per_tag();
  ASSERT_EQ(entries.size(), 9u);
  for (std::size_t tag = 0; tag < entries.size(); ++tag) {
    const Bytes bytes = encode_params(entries[tag]);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], tag);
    DocumentCursor cursor(bytes);
    auto read = read_nested_control_entry(cursor);
    ASSERT_TRUE(read) << "tag " << tag;
    EXPECT_TRUE(cursor.empty()) << "tag " << tag;
    EXPECT_EQ(read->index(), entries[tag].index());
    EXPECT_TRUE(veltrane::test::bytes_equal(bytes, encode_params(*read))) << "tag " << tag;
    // No proper prefix may read as a whole entry. Length 0 leaves out even the kind tag.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      DocumentCursor cut(std::span<const std::uint8_t>(bytes).first(length));
      auto partial = read_nested_control_entry(cut);
      ASSERT_FALSE(partial) << "tag " << tag << " cut at " << length;
      // The random test asks only for a failure, while this one also fixes the error: input that
      // ends early is Invalid.
      EXPECT_EQ(partial.error(), CodecError::Invalid) << "tag " << tag << " cut at " << length;
    }
  }
}

TEST(NestedControlEntry, FixedRecordsHaveTheirExactBytes) {
  Bytes piano = {6};
  for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f}) append_f32(piano, v);
  EXPECT_TRUE(veltrane::test::bytes_equal(piano, encode_params(PianoConfig{1, 2, 3, 4, 5, 6, 7})));

  GuitarConfig guitar{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xA1B2C3D4};
  Bytes string = {8};
  for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f}) {
    append_f32(string, v);
  }
  // The guitar's last field goes low byte first, D4 to A1, followed by the three bytes of the
  // string.
  string.insert(string.end(), {0xD4, 0xC3, 0xB2, 0xA1, 255, 254, 253});
  EXPECT_TRUE(veltrane::test::bytes_equal(
      string, encode_params(GuitarStringConfig{guitar, 255, 254, 253})));

  FmConfig fm;
  fm.algorithm = FmAlgorithm{5};
  fm.feedback = 0.5f;
  fm.gain = 2.0f;
  Bytes band = {3, 5};
  // Takes the operators' values from the config itself, so the test fixes their order and place
  // without depending on what the defaults are.
  for (const FmOpConfig& op : fm.ops) {
    for (float v : {op.ratio, op.detune_cents, op.level, op.velocity_sensitivity, op.env.attack_ms,
                    op.env.decay_ms, op.env.sustain, op.env.release_ms}) {
      append_f32(band, v);
    }
  }
  append_f32(band, 0.5f);
  append_f32(band, 2.0f);
  // Kind tag and algorithm are 2 bytes, four operators take 32 each, and feedback and gain take 8,
  // which makes 138.
  ASSERT_EQ(band.size(), 1u + 137u);
  EXPECT_TRUE(veltrane::test::bytes_equal(band, encode_params(fm)));
}

TEST(NestedControlEntry, EmptyInputAndTagsAboveEightAreInvalid) {
  DocumentCursor empty(std::span<const std::uint8_t>{});
  EXPECT_EQ(read_nested_control_entry(empty).error(), CodecError::Invalid);
  // 9 is the first tag past the last kind. 0x80 and 0xFF have the top bit set and would turn
  // negative if the tag were taken as a signed byte.
  for (int tag : {9, 10, 0x80, 0xFF}) {
    // A tag followed by what would be a whole piano record.
    Bytes bytes = encode_params(PianoConfig{});
    bytes[0] = static_cast<std::uint8_t>(tag);
    DocumentCursor cursor(bytes);
    EXPECT_EQ(read_nested_control_entry(cursor).error(), CodecError::Invalid) << "tag " << tag;
  }
}

TEST(NestedControlEntry, WriterPassesTheBufferLimitBack) {
  DocumentBuffer buffer;
  const Bytes chunk(1 << 20, 0);
  // Stops one chunk short of the limit, and the write after the loop adds a chunk less one byte.
  // That leaves room for exactly one byte, without building one huge vector.
  for (std::size_t i = 0; i < binary::kDocumentLimit / chunk.size() - 1; ++i) {
    ASSERT_TRUE(binary::binary_put_bytes(buffer, chunk));
  }
  ASSERT_TRUE(binary::binary_put_bytes(
      buffer, std::span<const std::uint8_t>(chunk).first(chunk.size() - 1)));
  // Room for the tag only: the record's own failure comes back.
  EXPECT_EQ(write_nested_control_entry(PianoConfig{}, buffer).error(), CodecError::TooLarge);
  // The tag was added before the record failed and it stays there. After a failed write the buffer
  // can therefore end in part of an entry, and a caller must not use it as a finished document.
  ASSERT_EQ(buffer.size(), binary::kDocumentLimit);
  // No room for the tag: its failure comes back and nothing is added.
  EXPECT_EQ(write_nested_control_entry(PluckConfig{}, buffer).error(), CodecError::TooLarge);
  EXPECT_EQ(buffer.size(), binary::kDocumentLimit);
}

TEST(ModularParamChange, GlobalControlVariantsBecomeGlobalControlsChanges) {
  // The result is empty for changes that do not belong to the global controls: macros, expression
  // and parameters.
  EXPECT_FALSE(to_global_controls_change(MacroChange{1, 0.5f}));
  EXPECT_FALSE(to_global_controls_change(Expression{}));
  EXPECT_FALSE(to_global_controls_change(ParameterChange{}));
  const auto voice = to_global_controls_change(VoiceConfig{AdsrConfig{1, 2, 0.5f, 4}, 1, 1});
  ASSERT_TRUE(voice);
  // The envelope has to arrive inside the new change unaltered; the decay is the second of its
  // four values.
  EXPECT_EQ(std::get<GlobalControlsChange::Voice>(voice->change).voice.envelope.decay_ms, 2.0f);
  const auto control =
      to_global_controls_change(GlobalControlChange{GlobalControlId::Transpose, -3.0});
  ASSERT_TRUE(control);
  EXPECT_EQ(std::get<GlobalControlsChange::GlobalControl>(control->change).id,
            GlobalControlId::Transpose);
  EXPECT_TRUE(to_global_controls_change(TuningControls{}));
  EXPECT_TRUE(to_global_controls_change(MonoConfig{}));
  // A whole state counts as one change as well, not just a single part of it.
  EXPECT_TRUE(to_global_controls_change(full_state()));

  // The change applies through the state's own rules.
  GlobalControlState state;
  // Uses the transpose change made above. The control carries a double, and the state keeps it as
  // the float -3.
  EXPECT_TRUE(apply_global_controls_change(state, *control, 48000.0f));
  EXPECT_EQ(state.tuning.transpose_semitones, -3.0f);
}

}  // namespace
}  // namespace veltrane::synth
