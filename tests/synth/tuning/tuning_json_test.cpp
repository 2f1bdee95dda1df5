/*
 * Checks the JSON form of a tuning specification from both ends: the exact text that is written,
 * and the values or error messages that come from reading. Sample builders supply specifications,
 * compact() turns one into text, and read_text() turns text back into a specification through a
 * json::Reader. The writing tests compare bytes, the round-trip tests feed one helper's output
 * into the other, and the reading tests start from hand-written text. The tests share no mutable
 * state, so they do not depend on their order.
 */
#include "core/synth/tuning/tuning_json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json/binding.hpp"
#include "core/json/reader.hpp"
#include "tests/support/bytes.hpp"

namespace veltrane::synth {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Interval cents(double value) { return Interval{Interval::Cents{value}}; }
Interval ratio(std::uint64_t numerator, std::uint64_t denominator) {
  return Interval{Interval::Ratio{numerator, denominator}};
}

// Fills the record with values that a careless number or string path would damage: a name with
// quotes, a tab and a non-ASCII letter, a null degree, both int32 limits, negative zero and the
// largest uint64 numerator, which a double cannot hold exactly. Keep at least two intervals, since
// one test overwrites intervals[1].
TuningSpec sample_scale_tuning() {
  KeyboardMapping mapping;
  mapping.first_key = 21;
  mapping.last_key = 108;
  mapping.middle_key = 60;
  mapping.reference_key = 69;
  mapping.reference_hz = 432.1;
  mapping.formal_octave = -7;
  mapping.degrees = {0,
                     std::nullopt,
                     2,
                     -3,
                     std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max()};
  Scale scale{"Werckmeister \"III\"\tμ",
              {cents(90.225), ratio(9, 8), cents(-0.0), cents(1e-7), cents(96000),
               ratio(std::numeric_limits<std::uint64_t>::max(), 1), ratio(2, 1)}};
  return TuningSpec{TuningSpec::Scale{std::move(scale), std::move(mapping)}};
}

TuningSpec sample_key_frequencies() {
  std::vector<std::optional<double>> hz(128);
  // Sets keys 0, 3, ..., 126 and leaves the other entries without a value, so the text mixes
  // numbers and nulls. Key 3 gets about 8.3; products with 0.1 carry rounding residue, which the
  // written digits must preserve.
  for (int key = 0; key < 128; key += 3) hz[key] = 8.0 + key * 0.1;
  // 255 is the largest value of the 8-bit key field. The JSON layer must carry it, although
  // preparing a table from such a reference key is refused.
  return TuningSpec{TuningSpec::KeyFrequencies{"", 255, std::move(hz)}};
}

// Reports a failed write with EXPECT, because ASSERT needs a function that returns void. The
// caller goes on with whatever out holds, so one failure here may be followed by a second one
// there.
std::string compact(const TuningSpec& tuning) {
  std::string out;
  const auto written = serialize_tuning_spec(tuning, out);
  EXPECT_TRUE(written) << written.error().text();
  return out;
}

// Succeeds only when a specification was read and reader.finish() accepts what follows it. A read
// error goes through reader.place() first; the refusal test below demands a position on the errors
// it gets from here.
json::Result<TuningSpec> read_text(std::string_view text) {
  json::Reader reader(text);
  auto tuning = deserialize_tuning_spec(reader);
  if (!tuning) return tl::unexpected(reader.place(std::move(tuning.error())));
  if (auto finished = reader.finish(); !finished) return tl::unexpected(finished.error());
  return tuning;
}

// --- Writing -------------------------------------------------------------

TEST(TuningJsonWrite, CompactTextsAreExact) {
  // Two fields are set here, so the expected text also pins the defaults of KeyboardMapping: keys
  // 0 to 127, middle key 60, reference key 69 and 440 Hz. Changing a default breaks this test.
  KeyboardMapping mapping;
  mapping.degrees = {0, std::nullopt, -3};
  mapping.formal_octave = 12;
  const TuningSpec scale{
      TuningSpec::Scale{Scale{"a b", {cents(1200), ratio(3, 2), cents(0.1)}}, mapping}};
  // Entry 0 stays without a value. Together with NaN and minus infinity this gives
  // [null,440.0,null,null], so the three cannot be told apart in the text, and a non-finite entry
  // is read back as an absent one.
  std::vector<std::optional<double>> hz(4);
  hz[1] = 440.0;
  hz[2] = kNan;
  hz[3] = -kInf;
  const TuningSpec keys{TuningSpec::KeyFrequencies{"k\n\"q\"", 1, hz}};
  struct Case {
    const char* label;
    TuningSpec tuning;
    std::string_view text;
  } cases[] = {
      {"equal temperament", TuningSpec{}, R"({"type":"equal_temperament"})"},
      {"scale", scale,
       R"({"type":"scale","scale":{"name":"a b","intervals":[{"type":"cents","value":1200.0},)"
       R"({"type":"ratio","numerator":3,"denominator":2},{"type":"cents","value":0.1}]},)"
       R"("mapping":{"first_key":0,"last_key":127,"middle_key":60,"reference_key":69,)"
       R"("reference_hz":440.0,"formal_octave":12,"degrees":[0,null,-3]}})"},
      {"key frequencies, non-finite entries as null", keys,
       R"({"type":"key_frequencies","name":"k\n\"q\"","reference_key":1,)"
       R"("frequencies_hz":[null,440.0,null,null]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(veltrane::test::bytes_equal(c.text, compact(c.tuning)));
  }
}

TEST(TuningJsonWrite, AppendsToTheBuffer) {
  std::string out = "prefix:";
  ASSERT_TRUE(serialize_tuning_spec(TuningSpec{}, out));
  EXPECT_EQ(out, R"(prefix:{"type":"equal_temperament"})");
}

// Pins the indented layout: two spaces a level, no newline at the end and an empty list kept on
// one line as []. Whole-number doubles keep a decimal part, so 100 cents appears as 100.0, while
// integer fields such as first_key have none.
TEST(TuningJsonWrite, DocumentLayoutInsideLargerDocuments) {
  const auto written = json::write_document(TuningSpec{
      TuningSpec::Scale{Scale{"s", {cents(100)}}, KeyboardMapping{0, 1, 2, 3, 1.5, -1, {}}}});
  ASSERT_TRUE(written);
  EXPECT_TRUE(
      veltrane::test::bytes_equal("{\n"
                                  "  \"type\": \"scale\",\n"
                                  "  \"scale\": {\n"
                                  "    \"name\": \"s\",\n"
                                  "    \"intervals\": [\n"
                                  "      {\n"
                                  "        \"type\": \"cents\",\n"
                                  "        \"value\": 100.0\n"
                                  "      }\n"
                                  "    ]\n"
                                  "  },\n"
                                  "  \"mapping\": {\n"
                                  "    \"first_key\": 0,\n"
                                  "    \"last_key\": 1,\n"
                                  "    \"middle_key\": 2,\n"
                                  "    \"reference_key\": 3,\n"
                                  "    \"reference_hz\": 1.5,\n"
                                  "    \"formal_octave\": -1,\n"
                                  "    \"degrees\": []\n"
                                  "  }\n"
                                  "}",
                                  *written));
}

TEST(TuningJsonWrite, RefusesNumbersThatCouldNotBeReadBack) {
  TuningSpec bad_cents = sample_scale_tuning();
  // A valid interval stands before the bad one, so the check that the buffer still holds "kept"
  // also covers a failure in the middle of a record.
  std::get<TuningSpec::Scale>(bad_cents.payload).scale.intervals[1] = cents(kNan);
  TuningSpec bad_reference = sample_scale_tuning();
  std::get<TuningSpec::Scale>(bad_reference.payload).mapping.reference_hz = kInf;
  struct Case {
    const char* label;
    TuningSpec tuning;
    const char* error;
  } cases[] = {
      {"cents", bad_cents, "scale interval cents must be finite to be written"},
      {"reference", bad_reference,
       "keyboard mapping reference frequency must be finite to be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out = "kept";
    const auto written = serialize_tuning_spec(c.tuning, out);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind(), json::ErrorKind::Write);
    EXPECT_EQ(written.error().text(), c.error);
    EXPECT_EQ(out, "kept");
    EXPECT_FALSE(json::write_document(c.tuning));
  }
}

// --- Round trips ---------------------------------------------------------

TEST(TuningJsonRoundTrip, ReadsBackEqualWithIdenticalText) {
  const TuningSpec cases[] = {TuningSpec{}, sample_scale_tuning(), sample_key_frequencies(),
                              TuningSpec{TuningSpec::Scale{}}};
  for (const TuningSpec& tuning : cases) {
    SCOPED_TRACE(tuning.payload.index());
    const std::string text = compact(tuning);
    const auto read = read_text(text);
    ASSERT_TRUE(read) << read.error().text() << "\n" << text;
    EXPECT_EQ(*read, tuning);
    // Comparing texts as well as values catches a lost sign: -0.0 == 0.0 holds for doubles, but
    // the two are written differently.
    EXPECT_EQ(compact(*read), text);

    const auto laid_out = json::write_document(tuning);
    ASSERT_TRUE(laid_out);
    const auto reread = json::read_document<TuningSpec>(*laid_out);
    ASSERT_TRUE(reread) << reread.error().text();
    EXPECT_EQ(*reread, tuning);
  }
}

TEST(TuningJsonRoundTrip, CentsKeepTheirExactValue) {
  for (const double value : {1200.0, -0.0, 0.1, 701.955000000001, 1e-300, -96000.0}) {
    SCOPED_TRACE(value);
    const TuningSpec tuning{TuningSpec::Scale{Scale{"", {cents(value)}}, KeyboardMapping{}}};
    const auto read = read_text(compact(tuning));
    ASSERT_TRUE(read);
    const double back = std::get<Interval::Cents>(
                            std::get<TuningSpec::Scale>(read->payload).scale.intervals[0].payload)
                            .value;
    // Bits are compared, since == would accept 0.0 where -0.0 was written. Inputs such as
    // 701.955000000001 and 1e-300 fail here if the writer drops digits or rounds small values to
    // zero.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value));
  }
}

// --- Reading -------------------------------------------------------------

constexpr std::string_view kMapping =
    R"({"first_key":0,"last_key":127,"middle_key":60,"reference_key":69,)"
    R"("reference_hz":440,"formal_octave":12,"degrees":[]})";

// Builds a scale record whose tag comes last and whose interval has its value before its type. An
// extra_member must bring its own trailing comma, because it is pasted directly in front of the
// mapping member. Called with no argument, the function gives a valid record.
std::string scale_text(std::string_view extra_member = "") {
  return std::string(R"({"scale":{"name":"s","intervals":[{"value":1200,"type":"cents"}]},)") +
         std::string(extra_member) + R"("mapping":)" + std::string(kMapping) +
         R"(,"type":"scale"})";
}

// With the tag last, the reader meets scale and mapping before it knows which alternative they
// belong to, and must still give the same result. Integer and exponent forms of a double are
// accepted too: 1200 reads as 1200.0 and 1e3 as 1000.0.
TEST(TuningJsonRead, AcceptsTheTagAnywhereAndOtherNumberForms) {
  const auto scale = read_text(scale_text());
  ASSERT_TRUE(scale) << scale.error().text();
  const TuningSpec expected{
      TuningSpec::Scale{Scale{"s", {cents(1200)}}, KeyboardMapping{0, 127, 60, 69, 440.0, 12, {}}}};
  EXPECT_EQ(*scale, expected);

  // Records may also come as arrays. The tag is then the first element and the members follow by
  // position, so ["cents",1200] is an interval of 1200 cents. An equal temperament object skips
  // members it does not know, unlike the scale and key frequency objects refused in the next test.
  struct Case {
    const char* label;
    std::string text;
    TuningSpec expected;
  } cases[] = {
      {"equal temperament ignores other members",
       R"({"reference_hz":432,"type":"equal_temperament","x":[1,{"y":null}]})", TuningSpec{}},
      {"equal temperament as an array", R"(["equal_temperament"])", TuningSpec{}},
      {"scale as arrays",
       std::string(R"(["scale",["s",[["cents",1200]]],[0,127,60,69,440,12,[]]])"), expected},
      {"white space before the value", "  \n\t" + scale_text(), expected},
      {"largest key and ratio",
       R"({"type":"key_frequencies","name":"","reference_key":255,)"
       R"("frequencies_hz":[null,1e3,-0.0,5]})",
       TuningSpec{TuningSpec::KeyFrequencies{"", 255, {std::nullopt, 1000.0, -0.0, 5.0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto read = read_text(c.text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, c.expected);
  }
}

TEST(TuningJsonRead, RefusesMalformedRecordsWithTheirMessages) {
  const std::string mapping(kMapping);
  // Messages are compared whole, so their wording and the order of the listed names are part of
  // the contract. Lengths of tagged arrays do not count the tag: ["cents"] has length 0 and
  // ["key_frequencies","",69] length 2. An unknown member is reported before a missing one:
  // {"size":1} names size although the mapping's seven fields are absent. Missing fields are
  // reported in declaration order, so a mapping with just first_key names last_key. Integer limits
  // are probed one step past the end: 256 for u8 and 2147483648 for i32.
  struct Case {
    const char* label;
    std::string text;
    const char* message;
  } cases[] = {
      {"scale with an unknown member", scale_text(R"("extra":1,)"),
       "unknown field `extra`, expected `scale` or `mapping`"},
      {"key frequencies with an unknown member",
       R"({"type":"key_frequencies","name":"","reference_key":1,"frequencies_hz":[],"x":0})",
       "unknown field `x`, expected one of `name`, `reference_key`, `frequencies_hz`"},
      {"scale record with an unknown member",
       R"({"type":"scale","scale":{"name":"","intervals":[],"period":1},"mapping":)" + mapping +
           "}",
       "unknown field `period`, expected `name` or `intervals`"},
      {"mapping with an unknown member",
       R"({"type":"scale","scale":{"name":"","intervals":[]},"mapping":{"size":1}})",
       "unknown field `size`, expected one of `first_key`, `last_key`, `middle_key`, "
       "`reference_key`, `reference_hz`, `formal_octave`, `degrees`"},
      {"interval with an unknown member",
       R"({"type":"scale","scale":{"name":"","intervals":[{"type":"cents","value":1,"v":2}]},)"
       R"("mapping":)" +
           mapping + "}",
       "unknown field `v`, expected `value`"},
      {"missing tag", R"({"scale":null})", "missing field `type`"},
      {"empty array", "[]", "missing field `type`"},
      {"duplicate tag", R"({"type":"equal_temperament","type":"scale"})", "duplicate field `type`"},
      {"unknown tag", R"({"type":"pythagorean"})",
       "unknown variant `pythagorean`, expected one of `equal_temperament`, `scale`, "
       "`key_frequencies`"},
      {"unknown interval tag",
       R"({"type":"scale","scale":{"name":"","intervals":[{"type":"savart","value":1}]},)"
       R"("mapping":)" +
           mapping + "}",
       "unknown variant `savart`, expected `cents` or `ratio`"},
      {"null", "null", "invalid type: null, expected internally tagged enum TuningSpec"},
      {"string", R"("equal_temperament")",
       "invalid type: string \"equal_temperament\", expected internally tagged enum TuningSpec"},
      {"missing mapping", R"({"type":"scale","scale":{"name":"","intervals":[]}})",
       "missing field `mapping`"},
      {"duplicate member",
       R"({"type":"key_frequencies","name":"","name":"","reference_key":1,"frequencies_hz":[]})",
       "duplicate field `name`"},
      {"missing mapping member first in order",
       R"({"type":"scale","scale":{"name":"","intervals":[]},"mapping":{"first_key":0}})",
       "missing field `last_key`"},
      {"negative numerator",
       R"({"type":"scale","scale":{"name":"","intervals":[{"type":"ratio","numerator":-3,)"
       R"("denominator":2}]},"mapping":)" +
           mapping + "}",
       "invalid value: integer `-3`, expected u64"},
      {"fractional denominator",
       R"({"type":"scale","scale":{"name":"","intervals":[{"type":"ratio","numerator":3,)"
       R"("denominator":1.5}]},"mapping":)" +
           mapping + "}",
       "invalid type: floating point `1.5`, expected u64"},
      {"key 256", R"({"type":"key_frequencies","name":"","reference_key":256,"frequencies_hz":[]})",
       "invalid value: integer `256`, expected u8"},
      {"degree beyond i32",
       R"({"type":"scale","scale":{"name":"","intervals":[]},"mapping":{"first_key":0,)"
       R"("last_key":127,"middle_key":60,"reference_key":69,"reference_hz":440,)"
       R"("formal_octave":12,"degrees":[0,2147483648]}})",
       "invalid value: integer `2147483648`, expected i32"},
      {"null reference frequency",
       R"({"type":"scale","scale":{"name":"","intervals":[]},"mapping":{"first_key":0,)"
       R"("last_key":127,"middle_key":60,"reference_key":69,"reference_hz":null,)"
       R"("formal_octave":12,"degrees":[]}})",
       "invalid type: null, expected f64"},
      {"string frequency",
       R"({"type":"key_frequencies","name":"","reference_key":1,"frequencies_hz":["a"]})",
       "invalid type: string \"a\", expected f64"},
      {"equal temperament with values", R"(["equal_temperament",1])",
       "invalid length 1, expected 0 elements in sequence"},
      {"short scale array", R"(["scale",{"name":"","intervals":[]}])",
       "invalid length 1, expected struct variant TuningSpec::Scale with 2 elements"},
      {"short key frequencies array", R"(["key_frequencies","",69])",
       "invalid length 2, expected struct variant TuningSpec::KeyFrequencies with 3 elements"},
      {"long key frequencies array", R"(["key_frequencies","",69,[],1])",
       "invalid length 4, expected 3 elements in sequence"},
      {"short mapping array", R"(["scale",{"name":"","intervals":[]},[0,127,60]])",
       "invalid length 3, expected struct KeyboardMapping with 7 elements"},
      {"long scale record array", R"(["scale",["",[],1],)" + mapping + "]",
       "invalid length 3, expected 2 elements in sequence"},
      {"short interval array", R"(["scale",["",[["cents"]]],)" + mapping + "]",
       "invalid length 0, expected struct variant Interval::Cents with 1 element"},
      {"long interval array", R"(["scale",["",[["cents",1,2]]],)" + mapping + "]",
       "invalid length 2, expected 1 element in sequence"},
      {"short ratio array", R"(["scale",["",[["ratio",3]]],)" + mapping + "]",
       "invalid length 1, expected struct variant Interval::Ratio with 2 elements"},
      {"short scale record array", R"(["scale",["s"],)" + mapping + "]",
       "invalid length 1, expected struct Scale with 2 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto read = read_text(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message(), c.message);
    // The position is kept out of message(), so the table needs no offsets; here it is checked to
    // exist, whatever its value.
    EXPECT_TRUE(read.error().position().has_value()) << read.error().text();
  }
}

// The specification is one element of a larger array here, so read_text(), which also finishes the
// text, does not fit. Reading the 7 afterwards shows that deserialize_tuning_spec() consumed its
// own object and nothing that next_element() needs.
TEST(TuningJsonRead, LeavesTheReaderAfterTheValue) {
  const std::string text = R"([{"type":"equal_temperament"}, 7])";
  json::Reader reader(text);
  ASSERT_TRUE(reader.begin_array("a sequence"));
  ASSERT_TRUE(*reader.next_element());
  const auto tuning = deserialize_tuning_spec(reader);
  ASSERT_TRUE(tuning) << tuning.error().text();
  EXPECT_TRUE(tuning->is_equal_temperament());
  ASSERT_TRUE(*reader.next_element());
  EXPECT_EQ(*reader.read_unsigned(255, "u8"), 7u);
}

}  // namespace
}  // namespace veltrane::synth
