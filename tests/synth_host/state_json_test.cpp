/*
 * Checks the JSON form of the host state in both directions: text to state, state to text, and the
 * size of that text without keeping it. Most tests take the minimal or full fixture text, replace
 * one part of it, and compare the state, the error or the rewritten bytes. Writing is canonical,
 * so key order, explicit nulls and the array form disappear on a round trip. The size limit
 * applies to reading, writing and counting alike. The tests share only the fixture texts, so they
 * can run in any order.
 */
#include "core/synth_host/host_state/state_json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>

#include "core/synth_host/host_state/channel_controls.hpp"
#include "state_texts.hpp"

namespace veltrane::synth_host {
namespace {

using testing::channels_text;
using testing::full_state_text;
using testing::list_text;
using testing::minimal_state_text;
using testing::replaced;

std::string error_text(const HostError& error) { return host_error_text(error); }

// Goes by the alternative held in `kind`, not by the message, so a test can require the reader's
// error before it looks at the wording.
bool is_json_error(const HostError& error) {
  return std::holds_alternative<HostError::Json>(error.kind);
}

TEST(HostStateJson, MinimalStateReadsValidatedAndWritesBackTheSameBytes) {
  const std::string text = minimal_state_text();
  auto state = host_state_decode_json(text);
  ASSERT_TRUE(state) << error_text(state.error());
  EXPECT_EQ(state->version, 1u);
  // The bindings table has a fixed 1024 slots. An unbound slot is a null entry, so the size says
  // nothing about how many controls are bound.
  EXPECT_EQ(state->bindings.size(), 1024u);
  EXPECT_EQ(state->channels, channel_controls_default());
  EXPECT_EQ(state->pedals, Pedals{});
  EXPECT_FALSE(state->output_effects);
  EXPECT_FALSE(state->allocations);
  EXPECT_EQ(state->new_target_policy, NewTargetPolicy::Automatic);
  auto written = host_state_encode_json(*state);
  ASSERT_TRUE(written);
  // Byte equality also proves that channels, pedals and the other defaulted members were left out,
  // since the minimal text does not have them.
  EXPECT_EQ(*written, text);
}

TEST(HostStateJson, FullStateReadsEveryKeyAndWritesBackTheSameBytes) {
  const std::string text = full_state_text();
  // Read without the validating decode first, so that a failure here points at the reader. The
  // same text goes through decode at the end of the test.
  auto state = host_state_read_json(text);
  ASSERT_TRUE(state) << error_text(state.error());
  EXPECT_EQ(state->version, 8u);
  ASSERT_TRUE(state->bindings[1]);
  EXPECT_EQ(*state->bindings[1], (Target{Target::Global{GlobalControlId::ReferenceHz}}));
  EXPECT_EQ(state->normalized_bits[0], std::bit_cast<std::uint64_t>(0.5));
  // The sign bit has to survive: -0.0 and 0.0 compare equal as doubles, so the test compares the
  // stored bits.
  EXPECT_EQ(state->pedals.bits[0], std::bit_cast<std::uint64_t>(-0.0));
  // Channels are counted from 0 here, so 15 is the sixteenth and last row.
  EXPECT_EQ(channel_control_value(state->channels, ChannelControlKind::BendRange, 15), 1.0);
  ASSERT_EQ(state->retired_bindings.size(), 1u);
  EXPECT_EQ(state->retired_bindings[0].slot, 2u);
  EXPECT_TRUE(std::holds_alternative<NormalizationLaw::OutputEffect>(
      state->retired_bindings[0].normalization.kind));
  ASSERT_EQ(state->dormant_bindings.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<NormalizationLaw::LogarithmicParameter>(
      state->dormant_bindings[0].normalization.kind));
  ASSERT_TRUE(state->allocations);
  EXPECT_EQ(state->allocations->maximum_node, 9u);
  // The maxima in the history are independent: this one is absent although the node and sample
  // maxima are set.
  EXPECT_FALSE(state->allocations->maximum_effect);
  EXPECT_EQ(state->allocations->maximum_sample, 2u);
  EXPECT_EQ(state->new_target_policy, NewTargetPolicy::Manual);
  auto written = host_state_encode_json(*state);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, text);
  auto again = host_state_read_json(*written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *state);
  auto validated = host_state_decode_json(text);
  ASSERT_TRUE(validated) << error_text(validated.error());
  // Validation leaves a sound state as the plain reader returned it, so both entry points must
  // agree on this text.
  EXPECT_EQ(*validated, *state);
}

TEST(HostStateJson, KeysReadInAnyOrderAndWriteInTheirOwn) {
  // The keys stand in the reverse of the order in which they are written. The expected output is
  // the minimal text, so the writer cannot be echoing the input order.
  const std::string text = R"({"normalized_bits":)" + testing::zero_values() + R"(,"bindings":)" +
                           testing::null_bindings() + R"(,"patch":)" +
                           std::string(testing::kPatchText) + R"(,"version":1})";
  auto state = host_state_decode_json(text);
  ASSERT_TRUE(state) << error_text(state.error());
  EXPECT_EQ(*host_state_encode_json(*state), minimal_state_text());
}

// Optional keys are left out only when every value equals its default bit
// for bit, and then all of the table is written.
TEST(HostStateJson, OmissionsCompareBitPatterns) {
  const std::string minimal = minimal_state_text();
  // The end of the minimal text's last key. Appending to it places the added key after
  // normalized_bits, where the writer is expected to put it.
  const std::string tail = R"(,"normalized_bits":)" + testing::zero_values();
  struct Case {
    const char* name;
    void (*change)(State&);
    std::string added;  // written after normalized_bits
  };
  // Pedal 7 at -0.0 equals the default as a number but not in its bits (9223372036854775808 is the
  // sign bit alone), so all 16 pedals are written. One changed bend range likewise brings out the
  // whole channels table. The pitch bend case stores 0x3FE0000000000000, the bits of 0.5, which is
  // already the default, so nothing is added.
  const Case cases[] = {
      {"pedal at -0.0", [](State& s) { s.pedals.bits[7] = std::bit_cast<std::uint64_t>(-0.0); },
       R"(,"pedals":)" +
           list_text(16, "0", {"0", "0", "0", "0", "0", "0", "0", "9223372036854775808"})},
      {"bend range of channel 16",
       [](State& s) { s.channels.bits[15][4] = std::bit_cast<std::uint64_t>(1.0); },
       R"(,"channels":)" + channels_text(true)},
      {"pitch bend of channel 1 at the default",
       [](State& s) { s.channels.bits[0][0] = 0x3FE0000000000000u; }, ""},
      {"empty lists and no policy change", [](State& s) { s.retired_bindings.clear(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = host_state_read_json(minimal);
    ASSERT_TRUE(state);
    c.change(*state);
    auto written = host_state_encode_json(*state);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, replaced(minimal, tail, tail + c.added));
    // Reading back guards the other half of the rule: a key may be left out only if the reader
    // restores exactly the value that was dropped.
    auto back = host_state_read_json(*written);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *state);
  }
}

TEST(HostStateJson, NullOutputEffectsAndAllocationsReadAsAbsent) {
  // The nulls are placed before normalized_bits, so they also stand outside the written order.
  // Neither key comes back on writing, because null and a missing key give the same state.
  const std::string text =
      replaced(minimal_state_text(), R"(,"normalized_bits")",
               R"(,"output_effects":null,"allocations":null,"normalized_bits")");
  auto state = host_state_decode_json(text);
  ASSERT_TRUE(state) << error_text(state.error());
  EXPECT_FALSE(state->output_effects);
  EXPECT_FALSE(state->allocations);
  EXPECT_EQ(*host_state_encode_json(*state), minimal_state_text());
}

// A saved effects document whose only fault is a version too low for the
// parameters it holds is read at the lowest version that holds them; any
// other fault, or a version this build does not know, is still refused.
TEST(HostStateJson, EffectsSavedAtTooLowAVersionAreReadAtTheLowestThatHoldsThem) {
  struct Case {
    const char* name;
    std::string_view version;
    std::string_view parameters;
    std::optional<std::uint32_t> read_at;  // absent: refused
  };
  // Parameters decide the version: `width` needs 5, so documents at 1 and 3 are read at 5, while
  // `delay_ms` alone stays at 1. A negative delay is a second fault, so the raised version does
  // not rescue it. Version 4 is refused although 5 would hold `width`: an unknown number is not
  // treated as one that is merely too low.
  const Case cases[] = {
      {"width at schema 1", "1", R"("delay_ms":350.0,"width":1.0,"stereo_offset_ms":0.0)", 5},
      {"width at schema 3", "3", R"("width":0.5)", 5},
      {"a document that holds what it names", "1", R"("delay_ms":350.0)", 1},
      {"schema 5 as saved", "5", R"("width":0.5)", 5},
      {"also outside its domain", "1", R"("width":1.0,"delay_ms":-5.0)", std::nullopt},
      {"an unknown version", "4", R"("width":1.0)", std::nullopt},
      {"a version from a later build", "99", R"("width":1.0)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A two-node graph, input 0 feeding echo 1. Only the schema version and the echo's parameters
    // vary, so a refusal can come only from those two.
    const std::string effects =
        R"(,"output_effects":{"schema_version":)" + std::string(c.version) +
        R"(,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]},)"
        R"({"id":1,"kind":{"echo":{"maximum_delay_ms":1500.0}},"parameters":{)" +
        std::string(c.parameters) + R"(},"inputs":[{"source":0,"gain":1.0}]}],"output":1})";
    // The inner call sets the version of the state itself, which is separate from the effects'
    // schema_version. It stays at 2 in every case while the schema version changes.
    const std::string text =
        replaced(replaced(minimal_state_text(), R"({"version":1,)", R"({"version":2,)"),
                 R"(,"normalized_bits")", effects + R"(,"normalized_bits")");
    auto state = host_state_decode_json(text);
    if (!c.read_at) {
      EXPECT_FALSE(state);
      continue;
    }
    ASSERT_TRUE(state) << error_text(state.error());
    ASSERT_TRUE(state->output_effects);
    EXPECT_EQ(state->output_effects->schema_version, *c.read_at);
    // Nothing else moves: the same state as the text at that version.
    auto expected = host_state_read_json(
        replaced(text, R"("output_effects":{"schema_version":)" + std::string(c.version),
                 R"("output_effects":{"schema_version":)" + std::to_string(*c.read_at)));
    // The expected text already carries the version the effects should be read at. Comparing whole
    // states catches a repair that also alters a parameter, a node or the state's own version.
    ASSERT_TRUE(expected);
    EXPECT_EQ(*state, *expected);
  }
}

TEST(HostStateJson, ArrayFormOfFourElementsTakesEveryDefault) {
  // Without keys, position gives the meaning: version, patch, bindings, normalized_bits. The
  // members after these four take their defaults, as in the object form.
  const std::string text = "[1," + std::string(testing::kPatchText) + "," +
                           testing::null_bindings() + "," + testing::zero_values() + "]";
  auto state = host_state_decode_json(text);
  ASSERT_TRUE(state) << error_text(state.error());
  auto object_form = host_state_decode_json(minimal_state_text());
  ASSERT_TRUE(object_form);
  EXPECT_EQ(*state, *object_form);
}

TEST(HostStateJson, ArrayFormOfTwelveElementsReadsAndThirteenIsRefused) {
  // The closing bracket is left off so that both texts share this prefix: "]" ends it at twelve
  // elements, ",0]" adds a thirteenth. The elements after normalized_bits are channels, pedals, a
  // null, three empty lists, a null and the policy.
  const std::string twelve = "[1," + std::string(testing::kPatchText) + "," +
                             testing::null_bindings() + "," + testing::zero_values() + "," +
                             channels_text(false) + "," + list_text(16, "0") +
                             R"(,null,[],[],[],null,"automatic")";
  auto state = host_state_decode_json(twelve + "]");
  ASSERT_TRUE(state) << error_text(state.error());
  auto refused = host_state_decode_json(twelve + ",0]");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_json_error(refused.error())) << error_text(refused.error());
}

// Every shape fault is the JSON reader's error, whatever the level.
TEST(HostStateJson, ShapeFaultsAreReaderErrors) {
  const std::string full = full_state_text();
  const std::string minimal = minimal_state_text();
  struct Case {
    const char* name;
    std::string text;
    const char* message_part;
  };
  // Where two keys are missing, the one that comes first in the written order is reported: version
  // before patch, patch before bindings. The macro case closes the law early and moves the old
  // law's keys under "x" to keep the brackets balanced, so it asks only for "unknown field". The
  // case with 15 rows cuts the text just past the first "],", which drops the first row, and puts
  // the outer bracket back.
  const Case cases[] = {
      {"fraction in normalized_bits",
       replaced(minimal, R"("normalized_bits":[0)", R"("normalized_bits":[4.6e18)"),
       "invalid type"},
      {"negative in normalized_bits",
       replaced(minimal, R"("normalized_bits":[0)", R"("normalized_bits":[-1)"), "invalid value"},
      {"unknown key in State", replaced(minimal, R"({"version":1)", R"({"version":1,"extra":0)"),
       "unknown field `extra`"},
      {"second version", replaced(minimal, R"({"version":1)", R"({"version":1,"version":1)"),
       "duplicate field `version`"},
      {"missing version and patch",
       replaced(replaced(minimal, R"("version":1,)", ""),
                R"("patch":)" + std::string(testing::kPatchText) + ",", ""),
       "missing field `version`"},
      {"missing patch and bindings",
       replaced(replaced(minimal, R"("bindings":)" + testing::null_bindings() + ",", ""),
                R"("patch":)" + std::string(testing::kPatchText) + ",", ""),
       "missing field `patch`"},
      {"unknown key in Target",
       replaced(full, R"({"type":"global","id":"gain"})",
                R"({"type":"global","id":"gain","slot":1})"),
       "unknown field `slot`"},
      {"second key in Target",
       replaced(full, R"({"type":"global","id":"gain"})",
                R"({"type":"global","id":"gain","id":"fine"})"),
       "duplicate field `id`"},
      {"unknown Target type",
       replaced(full, R"({"type":"global","id":"gain"})", R"({"type":"knob","id":"gain"})"),
       "unknown variant `knob`"},
      {"unknown law type", replaced(full, R"("type":"logarithmic_parameter")", R"("type":"cubic")"),
       "unknown variant `cubic`"},
      {"key on a macro law",
       replaced(
           full, R"("normalization":{"type":"output_effect",)",
           R"("normalization":{"type":"macro","minimum_bits":0},"x":{"type":"output_effect",)"),
       "unknown field"},
      {"second key in RetiredBinding", replaced(full, R"({"slot":2,)", R"({"slot":2,"slot":2,)"),
       "duplicate field `slot`"},
      {"unknown key in AllocationHistory",
       replaced(full, R"("maximum_node":9,)", R"("maximum_node":9,"maximum_thing":1,)"),
       "unknown field `maximum_thing`"},
      {"unknown global control", replaced(full, R"("id":"gain")", R"("id":"volume")"),
       "unknown variant `volume`"},
      {"unknown policy", replaced(full, R"("manual")", R"("sometimes")"),
       "unknown variant `sometimes`"},
      {"null retired list",
       replaced(full, R"("retired_bindings":)" + std::string(testing::kRetiredText),
                R"("retired_bindings":null)"),
       "invalid type"},
      {"15 channel rows",
       replaced(full, channels_text(true),
                "[" + channels_text(true).substr(channels_text(true).find("],[") + 2)),
       "invalid length 15"},
      {"a row of 4 values",
       replaced(full, "[4602678819172646912,0,0,0,4580461061010952465]",
                "[4602678819172646912,0,0,0]"),
       "invalid length 4"},
      {"fraction in a law's bits", replaced(full, R"("minimum_bits":0,)", R"("minimum_bits":0.5,)"),
       "invalid type"},
      {"exponent in pedals", replaced(full, R"("pedals":[9223372036854775808)", R"("pedals":[1e3)"),
       "invalid type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs before the reader, because a text with this marker in it could still fail to parse and
    // pass for the fault under test. The assertion ends the whole test and prints the text.
    ASSERT_EQ(c.text.find("<fragment"), std::string::npos) << c.text;
    auto state = host_state_read_json(c.text);
    ASSERT_FALSE(state);
    EXPECT_TRUE(is_json_error(state.error()));
    // Only a part of the message is required, so the reader may add details such as a position
    // without breaking the case.
    EXPECT_NE(error_text(state.error()).find(c.message_part), std::string::npos)
        << error_text(state.error());
  }
}

TEST(HostStateJson, GlobalControlAlsoReadsAsOneKeyObject) {
  // The control's name becomes the key and its value is null. The binding must equal the one that
  // the plain string gives.
  const std::string text = replaced(full_state_text(), R"("id":"gain")", R"("id":{"gain":null})");
  auto state = host_state_read_json(text);
  ASSERT_TRUE(state) << error_text(state.error());
  EXPECT_EQ(state->bindings[0], (Target{Target::Global{GlobalControlId::Gain}}));
}

TEST(HostStateJson, SizeLimitRefusesBeforeParsing) {
  const std::string text = minimal_state_text();
  // The limit is inclusive: a text of exactly that many bytes is accepted.
  EXPECT_TRUE(host_state_decode_json(text, text.size()));
  // One byte over the limit is refused even though the text is malformed.
  const std::string broken = text.substr(0, text.size() - 1) + "!";
  // The last byte is swapped, not added, so the length is unchanged. A size error here, and not a
  // parse error, shows that the length is checked first.
  auto refused = host_state_decode_json(broken, text.size() - 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().invalid_text(), "host state is too large");
  // The writer obeys the same limit with the same message, so a state that would make too long a
  // text yields an error and no shortened text.
  auto encoded = host_state_encode_json(*host_state_read_json(text), text.size() - 1);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().invalid_text(), "host state is too large");
}

TEST(HostStateJson, RealSizeLimitIsExactly69206016Bytes) {
  std::string text = minimal_state_text();
  // JSON allows spaces after the closing brace, so padding reaches the limit without changing the
  // state. The next space makes the text one byte too long.
  text.resize(kMaxHostStateBytes, ' ');
  EXPECT_TRUE(host_state_decode_json(text));
  text.push_back(' ');
  auto refused = host_state_decode_json(text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().invalid_text(), "host state is too large");
}

TEST(HostStateJson, DeepNestingIsRefusedWithoutACrash) {
  // The brackets are balanced, so the text is not merely cut short. A reader that recursed once
  // per bracket without a bound could exhaust the stack here.
  const std::string deep =
      R"({"version":1,"patch":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
  auto state = host_state_read_json(deep);
  ASSERT_FALSE(state);
  EXPECT_TRUE(is_json_error(state.error()));
  const std::string deep_array = std::string(10000, '[') + std::string(10000, ']');
  // The same depth at the top level, where the array form of the state is read and not a patch.
  EXPECT_FALSE(host_state_read_json(deep_array));
}

TEST(HostStateJson, FailedDecodeLeavesNothing) {
  // A malformed text in the middle of bindings: no partial state.
  const std::string text =
      replaced(minimal_state_text(), R"("bindings":[null,)", R"("bindings":[nul,)");
  // The version and patch before the fault are well formed, but the result holds either a state or
  // an error, so the caller gets none of what was already read.
  EXPECT_FALSE(host_state_decode_json(text));
}

}  // namespace
}  // namespace veltrane::synth_host

namespace veltrane::synth_host {
namespace {

TEST(HostStateJson, CountedSizeEqualsTheWrittenTextAndStopsPastTheLimit) {
  State state = *host_state_read_json(testing::full_state_text());
  // A sample long enough for many sink pieces.
  state.patch.samples.resize(1);
  state.patch.samples[0].pcm.assign(200000, 0.123456f);
  const std::string text = *host_state_encode_json(state);
  // Makes sure the text spans more than four sink pieces. With a short text the sink below would
  // never reach its third piece, and the early stop would go untested.
  ASSERT_GT(text.size(), 4 * json::Writer::kSinkPiece);
  EXPECT_EQ(*host_state_encoded_size(state, text.size()), std::optional<std::size_t>(text.size()));
  // One byte too few is not an error: the outer result still succeeds, which is why it can be
  // dereferenced, and the optional inside it is empty. Callers have to check both levels.
  EXPECT_EQ(*host_state_encoded_size(state, text.size() - 1), std::optional<std::size_t>());

  struct Collecting final : json::WriterSink {
    std::string text;
    std::size_t pieces = 0;
    // Returning false asks the writer to stop. Pieces one and two return true and the third
    // returns false, but the third has already been appended by then.
    bool take(std::string_view piece) override {
      text += piece;
      return ++pieces < 3;
    }
  } collecting;
  // A sink that stops early does not count as a failure, so success here does not mean that the
  // whole text was delivered.
  ASSERT_TRUE(host_state_write_json(state, collecting));
  EXPECT_EQ(collecting.pieces, 3u);
  // What was collected must be an exact prefix of the full text, with no piece lost, repeated or
  // out of order.
  EXPECT_EQ(collecting.text, text.substr(0, collecting.text.size()));
}

}  // namespace
}  // namespace veltrane::synth_host
