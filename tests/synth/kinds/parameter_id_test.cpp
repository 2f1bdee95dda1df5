/*
 * Pins down how a parameter id, a kind plus a member index, is turned into a text name, a debug
 * text and a binary record, and how ids and keys sort. Names count family members from one with
 * two digits, while the id, the debug text and the binary record hold the index from zero. Reading
 * a binary record and checking that its index fits the family are separate steps, so an id can
 * exist whose index lies past its family. The sweeps cast plain numbers to kinds and so need the
 * vocabulary to be numbered from 0 without gaps, fixed kinds first and families after them. The
 * tests share no state and can run in any order.
 */
#include "core/synth/kinds/parameter_id.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/support/allocation_counter.hpp"
#include "tests/support/bytes.hpp"

namespace veltrane::synth {
namespace {

using K = ParameterKind;

// Copies by the length of the view and not up to a terminator, so a view built with an explicit
// size keeps its zero bytes. The expected records below depend on that, because a fixed kind's
// record ends in a zero byte.
std::vector<std::uint8_t> bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Walks every number below kParameterKindCount, so 171 fixed kinds and 42 families must add up to
// 213 kinds. Fixed kinds go from name to id and back to the name; families do the round trip for
// each of their members, since the family name alone is only a prefix.
TEST(ParameterNames, VocabularyHas171FixedNamesAnd42FamiliesThatAllRoundTrip) {
  std::set<std::string> seen;
  int fixed = 0;
  int families = 0;
  for (std::size_t number = 0; number < kParameterKindCount; ++number) {
    const auto kind = static_cast<ParameterKind>(number);
    const std::string_view name = parameter_kind_name(kind);
    // Stops the test on an empty name, because name.back() further down is undefined on an empty
    // view.
    ASSERT_FALSE(name.empty()) << number;
    // The insert reports false for a name already seen. Two kinds with one name could not both
    // parse back to themselves.
    EXPECT_TRUE(seen.insert(std::string(name)).second) << name;
    if (!is_family_kind(kind)) {
      ++fixed;
      EXPECT_EQ(parameter_family_size(kind), 0);
      const auto parsed = parameter_from_name(name);
      ASSERT_TRUE(parsed.has_value()) << name;
      EXPECT_EQ(parsed->kind, kind);
      EXPECT_EQ(parsed->index, 0);
      EXPECT_EQ(parameter_name(ParameterId::fixed(kind)), name);
      // The limits are met exactly by "mix" with 3 characters and "passband_compensation" with 21.
      EXPECT_GE(name.size(), 3u);
      EXPECT_LE(name.size(), 21u);
      continue;
    }
    ++families;
    // The underscore is where the member number is attached: "partial_ratio_" with index 0 becomes
    // "partial_ratio_01".
    EXPECT_EQ(name.back(), '_') << name;
    const int size = parameter_family_size(kind);
    for (int index = 0; index < size; ++index) {
      const auto id = ParameterId::member(kind, static_cast<std::uint8_t>(index));
      const std::string text = parameter_name(id);
      const auto parsed = parameter_from_name(text);
      ASSERT_TRUE(parsed.has_value()) << text;
      EXPECT_EQ(parsed->kind, kind) << text;
      EXPECT_EQ(parsed->index, index) << text;
    }
  }
  EXPECT_EQ(fixed, 171);
  EXPECT_EQ(families, 42);
}

// Fixes the numeric value of sampled kinds, so inserting or reordering a kind shows up here. A
// number in a name does not make a family: "band01" to "band14" are separate fixed kinds 35 to 48,
// each with index 0, while "partial_ratio_01" and "partial_ratio_64" are members 0 and 63 of the
// single kind 171.
TEST(ParameterNames, KindNumbersAndFamilySizes) {
  struct Case {
    std::string_view text;
    int kind;
    int index;
  };
  const Case cases[] = {
      {"ratio", 0, 0},
      {"retrigger", 8, 0},
      {"cutoff", 15, 0},
      {"passband_compensation", 23, 0},
      {"band01", 35, 0},
      {"band14", 48, 0},
      {"center12", 60, 0},
      {"gain4", 64, 0},
      {"step01", 73, 0},
      {"step32", 104, 0},
      {"grain_boundary_mode", 134, 0},
      {"offset3", 158, 0},
      {"sync_strength", 170, 0},
      {"partial_ratio_01", 171, 0},
      {"partial_ratio_64", 171, 63},
      {"partial_attack_01", 176, 0},
      {"partial_attack_curve_01", 181, 0},
      {"partial_envelope_retrigger_64", 184, 63},
      {"unison_ratio_16", 185, 15},
      {"unison_pulse_width_16", 190, 15},
      {"segment_curve_64", 193, 63},
      {"channel_gain_16", 194, 15},
      {"stage_value1_01", 195, 0},
      {"stage_mode_32", 200, 31},
      {"trigger_delay_05", 201, 4},
      {"trigger_level_32", 206, 31},
      {"capture_mode_01", 207, 0},
      {"capture_reset_value_32", 212, 31},
  };
  for (const Case& c : cases) {
    const auto parsed = parameter_from_name(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->kind_number(), c.kind) << c.text;
    EXPECT_EQ(parsed->index, c.index) << c.text;
    EXPECT_EQ(parameter_name(*parsed), c.text);
  }
}

// A name has exactly one accepted spelling. Letter case, surrounding spaces, the count of digits
// and the member range all matter, and there is no fallback to a near match.
TEST(ParameterNames, RejectsEverythingElseWithTheFixedMessage) {
  // With 64 members, 65 is one too many, and 00 has no member because numbering starts at one.
  // "partial_ratio_1" and "partial_ratio_001" are refused although their value would be in range,
  // since only two digits are taken. "band15" and "step33" continue a numbered run of fixed names
  // past its end.
  const std::string_view texts[] = {
      "partial_ratio_65",
      "unison_ratio_17",
      "channel_gain_17",
      "stage_mode_33",
      "partial_ratio_00",
      "partial_ratio_1",
      "partial_ratio_001",
      "partial_ratio_0a",
      "partial_ratio_",
      "Ratio",
      " ratio",
      "ratio ",
      "RATIO",
      "band15",
      "center13",
      "step33",
      "gain5",
      "offset4",
      "",
      "partial_ratio_-1",
  };
  for (const std::string_view text : texts) {
    const auto parsed = parameter_from_name(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    // These texts are all shorter than the 64-character cut, so the message carries each of them
    // whole.
    EXPECT_EQ(parsed.error().message(), "unknown parameter identity " + std::string(text));
    EXPECT_FALSE(parse_indexed_parameter_name(text).has_value()) << text;
  }
}

// The quoted text is cut by characters and not by bytes. The accented input has 100 characters in
// 200 bytes; keeping 64 characters gives 128 bytes, whereas a cut at 64 bytes would keep only 32
// of them.
TEST(ParameterNames, ErrorQuotesTheFirst64UnicodeScalarValues) {
  const std::string long_text(200, 'x');
  EXPECT_EQ(parameter_from_name(long_text).error().message(),
            "unknown parameter identity " + std::string(64, 'x'));

  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";  // U+00E9, two bytes each
  std::string expected;
  for (int i = 0; i < 64; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(parameter_from_name(accented).error().text, expected);
}

// Everything between the counter's construction and untouched() is measured, the expectations
// included. A failing expectation builds a message and may allocate, so it can make the last check
// fail as well.
TEST(ParameterNames, ParsingAndNamePartsAllocateNothing) {
  veltrane::test::AllocationCounter counter;
  EXPECT_TRUE(parameter_from_name("passband_compensation").has_value());
  EXPECT_TRUE(parameter_from_name("partial_envelope_retrigger_64").has_value());
  const auto parts = parameter_name_parts(ParameterId::member(K::UnisonPan, 2));
  EXPECT_EQ(parts.name, "unison_pan_");
  EXPECT_EQ(parts.index, 2);
  ParameterNameBuffer buffer;
  // Both calls write into the same buffer, so each result is compared before the next call reuses
  // it. Index 63 comes out as 64.
  EXPECT_EQ(parameter_name_into(ParameterId::member(K::PartialEnvelopeRetrigger, 63), buffer),
            "partial_envelope_retrigger_64");
  // Only an index read from the binary form can need a third digit.
  EXPECT_EQ(parameter_name_into(ParameterId::member(K::CaptureGain, 200), buffer),
            "capture_gain_201");
  EXPECT_TRUE(counter.untouched());
}

// The debug form prints the enumerator's spelling and the index from zero, so it differs from the
// text name in two ways: "trigger_delay_05" prints as TriggerDelayMs(4). Fixed kinds print no
// index, and an index past the family, such as 200, is printed as it stands.
TEST(ParameterDebugForm, FixedKindsFamiliesAndKeys) {
  struct Case {
    ParameterId id;
    std::string_view expected;
  };
  const Case cases[] = {
      {ParameterId::fixed(K::Ratio), "Ratio"},
      {ParameterId::fixed(K::PassbandCompensation), "PassbandCompensation"},
      {ParameterId::fixed(K::Band01), "Band01"},
      {ParameterId::member(K::PartialRatio, 0), "PartialRatio(0)"},
      {ParameterId::member(K::StageValue1, 7), "StageValue1(7)"},
      {ParameterId::member(K::PartialEnvelopeRetrigger, 63), "PartialEnvelopeRetrigger(63)"},
      {ParameterId::member(K::TriggerDelayMs, 4), "TriggerDelayMs(4)"},
      {ParameterId::member(K::TriggerWidthMs, 0), "TriggerWidthMs(0)"},
      {ParameterId::member(K::TriggerThreshold, 1), "TriggerThreshold(1)"},
      {ParameterId::member(K::CaptureGain, 200), "CaptureGain(200)"},
  };
  for (const Case& c : cases) EXPECT_EQ(parameter_debug(c.id), c.expected);

  EXPECT_EQ(parameter_key_debug({3, ParameterId::member(K::PartialRatio, 0)}),
            "ParameterKey { node: NodeId(3), parameter: PartialRatio(0) }");
  // The largest 32-bit node number must print as unsigned and not as -1.
  EXPECT_EQ(parameter_key_debug({4294967295u, ParameterId::fixed(K::Cutoff)}),
            "ParameterKey { node: NodeId(4294967295), parameter: Cutoff }");
  EXPECT_EQ(parameter_debug(*parameter_from_name("trigger_delay_05")), "TriggerDelayMs(4)");
}

// A record is a length byte, the name without any member number, a byte that is 1 or 0 for whether
// an index follows, and then the index. "unison_pan_" has 11 characters, so member 2 takes 14
// bytes.
TEST(ParameterBinaryForm, WritesExactBytes) {
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(write_parameter_id_binary(ParameterId::member(K::UnisonPan, 2), out));
  std::vector<std::uint8_t> expected = {11};
  for (const char c : std::string_view("unison_pan_")) expected.push_back(c);
  expected.push_back(1);
  expected.push_back(2);
  EXPECT_TRUE(veltrane::test::bytes_equal(expected, out));

  out.clear();
  // A fixed kind has no index, so the stray 9 is dropped and the record ends with the 0 byte. The
  // explicit size 5 keeps that zero, which a plain literal conversion would lose.
  ASSERT_TRUE(write_parameter_id_binary(ParameterId{K::Mix, 9}, out));
  EXPECT_TRUE(veltrane::test::bytes_equal(bytes(std::string_view("\x03mix\x00", 5)), out));

  out.clear();
  // The node number precedes the id as four bytes, lowest byte first. With the 5 bytes of the
  // "mix" record that makes 9.
  ASSERT_TRUE(write_parameter_key_binary({0x01020304u, ParameterId::fixed(K::Mix)}, out));
  EXPECT_TRUE(
      veltrane::test::bytes_equal(bytes(std::string_view("\x04\x03\x02\x01\x03mix\x00", 9)), out));
}

// The limit applies to the whole vector, including what it already holds. One byte is present and
// the key needs 9, so a limit of 9 refuses and 10 is just enough. A refusal leaves the vector as
// it was, even with the limit of 3, where not even the node number would fit.
TEST(ParameterBinaryForm, WriterRefusesToGrowPastItsLimit) {
  std::vector<std::uint8_t> out = {0xAA};
  EXPECT_FALSE(write_parameter_key_binary({1, ParameterId::fixed(K::Mix)}, out, 9));
  EXPECT_EQ(out, std::vector<std::uint8_t>{0xAA});
  EXPECT_FALSE(write_parameter_key_binary({1, ParameterId::fixed(K::Mix)}, out, 3));
  EXPECT_EQ(out, std::vector<std::uint8_t>{0xAA});
  EXPECT_TRUE(write_parameter_key_binary({1, ParameterId::fixed(K::Mix)}, out, 10));
  EXPECT_EQ(out.size(), 10u);
}

// Writes one key of every kind back to back and reads them in the same order. This works without
// separators because each record states its own length and the reader moves the span past what it
// has read.
TEST(ParameterBinaryForm, ReadsBackEveryValidIdAndAdvances) {
  std::vector<std::uint8_t> stream;
  std::vector<ParameterKey> keys;
  for (std::size_t number = 0; number < kParameterKindCount; ++number) {
    const auto kind = static_cast<ParameterKind>(number);
    // Families use their highest index, for instance 63 out of 64. Fixed kinds must use 0, because
    // their index is not written and reads back as 0.
    const std::uint8_t index = is_family_kind(kind) ? parameter_family_size(kind) - 1 : 0;
    // The factor repeats the number in all four bytes, from 0 up to 0xD4D4D4D4 for kind 212, so
    // high node numbers above the signed range are covered too.
    keys.push_back({static_cast<NodeId>(number * 0x01010101u), ParameterId::member(kind, index)});
    ASSERT_TRUE(write_parameter_key_binary(keys.back(), stream));
  }
  std::span<const std::uint8_t> in(stream);
  for (const ParameterKey& key : keys) {
    const auto read = read_parameter_key_binary(in);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->node, key.node);
    EXPECT_EQ(read->parameter.kind, key.parameter.kind);
    EXPECT_EQ(read->parameter.index, key.parameter.index);
  }
  // Nothing may be left over, which shows that the bytes consumed equal the bytes written.
  EXPECT_TRUE(in.empty());
}

// A failed read must leave the span at its old size, so that the caller still stands at the start
// of the record it could not read.
TEST(ParameterBinaryForm, MalformedInputFailsAndConsumesNothing) {
  struct Case {
    std::string_view name;
    std::vector<std::uint8_t> input;
  };
  // Makes a correct length byte and name, then appends the tail unchecked, so a row can break just
  // the part after the name.
  auto with = [](std::string_view name, std::initializer_list<std::uint8_t> tail) {
    std::vector<std::uint8_t> data;
    data.push_back(static_cast<std::uint8_t>(name.size()));
    for (const char c : name) data.push_back(static_cast<std::uint8_t>(c));
    for (const std::uint8_t byte : tail) data.push_back(byte);
    return data;
  };
  // The record wants the bare prefix, so "capture_gain_01" is refused here although it is a valid
  // text name. The flag byte must be exactly 0 or 1 and must agree with the kind. A length of 28
  // is one more than the 27 characters of "partial_envelope_retrigger_".
  const Case cases[] = {
      {"empty", {}},
      {"name cut short", {3, 'm', 'i'}},
      {"no has-index byte", {3, 'm', 'i', 'x'}},
      {"fixed name with an index", with("mix", {1, 0})},
      {"prefix without an index", with("capture_gain_", {0})},
      {"has-index 2", with("capture_gain_", {2, 0})},
      {"index missing", with("capture_gain_", {1})},
      {"unknown name", with("mixx", {0})},
      {"prefix with digits", with("capture_gain_01", {1, 0})},
      {"upper case", with("MIX", {0})},
      {"invalid UTF-8", with("\xFF\xFE", {0})},
      {"length beyond any name", with(std::string(28, 'a'), {0})},
  };
  for (const Case& c : cases) {
    std::span<const std::uint8_t> in(c.input);
    EXPECT_FALSE(read_parameter_id_binary(in).has_value()) << c.name;
    EXPECT_EQ(in.size(), c.input.size()) << c.name;
  }
  // Three bytes cannot hold the four-byte node number, so the read fails before it reaches any id.
  const std::vector<std::uint8_t> short_node = {1, 2, 3};
  std::span<const std::uint8_t> in(short_node);
  EXPECT_FALSE(read_parameter_key_binary(in).has_value());
}

// The reader takes any index byte for a family and leaves the range to parameter_id_in_bound, so a
// caller that needs an existing member has to ask that as well. With 32 members, index 31 is the
// last one inside and 32 the first outside. A fixed kind is in bound whatever index it carries,
// since the index has no meaning there.
TEST(ParameterBinaryForm, AnyIndexByteOfAFamilyIsReadButIsOutOfBound) {
  const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> d = {13};
    for (const char c : std::string_view("capture_gain_")) d.push_back(c);
    d.push_back(1);
    d.push_back(200);
    return d;
  }();
  std::span<const std::uint8_t> in(data);
  const auto id = read_parameter_id_binary(in);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->kind, K::CaptureGain);
  EXPECT_EQ(id->index, 200);
  EXPECT_FALSE(parameter_id_in_bound(*id));
  EXPECT_TRUE(parameter_id_in_bound(ParameterId::member(K::CaptureGain, 31)));
  EXPECT_FALSE(parameter_id_in_bound(ParameterId::member(K::CaptureGain, 32)));
  EXPECT_TRUE(parameter_id_in_bound(ParameterId{K::Mix, 255}));
}

// The index counts only for families. Ratio with index 0 and Ratio with index 7 are equal, and
// neither sorts before the other.
TEST(ParameterOrder, IdsCompareByKindThenFamilyIndex) {
  const ParameterId ratio_a{K::Ratio, 0};
  const ParameterId ratio_b{K::Ratio, 7};
  EXPECT_TRUE(parameter_key_kind_eq(ratio_a, ratio_b));
  EXPECT_EQ(parameter_key_cmp(ratio_a, ratio_b), std::strong_ordering::equal);
  EXPECT_FALSE(ratio_a < ratio_b);
  EXPECT_FALSE(ratio_b < ratio_a);

  // Ascending in the vocabulary's order.
  const ParameterId ascending[] = {
      ParameterId::fixed(K::Ratio),
      ParameterId::fixed(K::Coarse),
      ParameterId::fixed(K::SyncStrength),
      ParameterId::member(K::PartialRatio, 2),
      ParameterId::member(K::PartialRatio, 10),
      ParameterId::member(K::PartialRatio, 63),
      ParameterId::member(K::PartialLevel, 0),
      ParameterId::member(K::CaptureResetValue, 0),
  };
  // Compares each neighbouring pair in both directions. The kind decides first, so PartialRatio 63
  // still sorts before PartialLevel 0, and within a family 2 comes before 10.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_EQ(parameter_key_cmp(ascending[i], ascending[i + 1]), std::strong_ordering::less) << i;
    EXPECT_EQ(parameter_key_cmp(ascending[i + 1], ascending[i]), std::strong_ordering::greater);
    EXPECT_FALSE(parameter_key_kind_eq(ascending[i], ascending[i + 1]));
  }
  // Despite its name this comparison also looks at the index of a family, so two members of one
  // family are not equal.
  EXPECT_FALSE(parameter_key_kind_eq(ParameterId::member(K::PartialRatio, 1),
                                     ParameterId::member(K::PartialRatio, 2)));
}

// The node decides first: node 2 with Cutoff precedes node 10 with Ratio, although Ratio is the
// lower kind. 2147483648 would be negative as a signed 32-bit number and sort before 1, so that
// pair proves the comparison is unsigned.
TEST(ParameterOrder, KeysCompareByUnsignedNodeThenId) {
  const auto cutoff = ParameterId::fixed(K::Cutoff);
  const auto ratio = ParameterId::fixed(K::Ratio);
  EXPECT_TRUE(parameter_key_order({2, cutoff}, {10, ratio}));
  EXPECT_FALSE(parameter_key_order({10, ratio}, {2, cutoff}));
  EXPECT_TRUE(parameter_key_order({1, cutoff}, {2147483648u, ratio}));
  EXPECT_FALSE(parameter_key_order({2147483648u, ratio}, {1, cutoff}));
  EXPECT_TRUE(parameter_key_order({5, ratio}, {5, cutoff}));
  // Neither order nor equality sees the index of a fixed kind. The two must agree, or a sorted
  // container would treat keys as different that compare equal.
  EXPECT_FALSE(parameter_key_order({5, ParameterId{K::Ratio, 1}}, {5, ParameterId{K::Ratio, 2}}));
  EXPECT_EQ((ParameterKey{5, ParameterId{K::Ratio, 1}}),
            (ParameterKey{5, ParameterId{K::Ratio, 2}}));
}

TEST(ParameterOrder, OnlyFamilyKindsOrderByIndex) {
  struct Case {
    std::uint8_t kind;
    bool by_index;
  };
  // 170 is the last fixed kind, 171 the first family, 212 the last family;
  // 213 and above lie past the vocabulary.
  const Case cases[] = {{170, false}, {171, true}, {212, true}, {213, false}, {255, false}};
  for (const Case& c : cases) {
    const ParameterKey low{7, ParameterId{static_cast<K>(c.kind), 1}};
    const ParameterKey high{7, ParameterId{static_cast<K>(c.kind), 2}};
    // For a kind that is not a family the two keys are equivalent, so both directions give false.
    // The rows 213 and 255 show that the family range is closed at its upper end too.
    EXPECT_EQ(parameter_key_order(low, high), c.by_index) << int{c.kind};
    EXPECT_FALSE(parameter_key_order(high, low)) << int{c.kind};
    EXPECT_EQ(is_family_kind(static_cast<K>(c.kind)), c.by_index) << int{c.kind};
  }
}

}  // namespace
}  // namespace veltrane::synth
