/*
 * Reads and writes values whose variant is chosen by a tag, using Kind and Node from the test
 * records. The first tests cover the accepted shapes: an object with a "type" key, or an array
 * that starts with the tag. The error tables pin exact messages and positions, which show that a
 * tagged value is gathered to its end before its fields are decoded. The remaining tests cover the
 * rounding this gathering causes and the layout of the written text.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/base/numeric.hpp"
#include "core/json/binding.hpp"
#include "tests/json/test_records.hpp"
#include "tests/support/bytes.hpp"

namespace veltrane::json {
namespace {

using tr::Kind;
using tr::Node;

struct TaggedErrorCase {
  const char* text;
  const char* error;
};

TEST(TaggedReading, TypeMayStandAnywhere) {
  // The tag comes last, so "waveform" must be held until the variant it belongs to is known.
  auto kind = read_document<Kind>(R"({"waveform": "triangle", "type": "oscillator"})");
  ASSERT_TRUE(kind.has_value()) << kind.error().text();
  EXPECT_EQ(std::get<Kind::Oscillator>(kind->payload).waveform, tr::Waveform::Triangle);
  // Writing puts the tag first, whatever order the input had.
  EXPECT_TRUE(test::bytes_equal("{\n  \"type\": \"oscillator\",\n  \"waveform\": \"triangle\"\n}",
                                *write_document(*kind)));
}

TEST(TaggedReading, AcceptedForms) {
  // In array form the fields follow the tag in declared order, so 40 is minimum_frequency_hz and
  // "decay_positive" is mode. An enum value may be a string or a map with one key whose value is
  // null or {}. Whole numbers are accepted for the float fields, a null in the table becomes an
  // empty optional, and a table left out reads as an empty one. The first case shows that
  // performance skips keys it does not know, nested values included.
  const struct {
    const char* text;
    Kind expected;
  } cases[] = {
      {R"({"type": "performance", "mode": "x", "n": [1, {"a": 2}]})", Kind{Kind::Performance{}}},
      {R"({"type": "wavefolder"})", Kind{Kind::Wavefolder{}}},
      {R"(["performance"])", Kind{Kind::Performance{}}},
      {R"(["wavefolder"])", Kind{Kind::Wavefolder{}}},
      {R"(["oscillator", "saw"])", Kind{Kind::Oscillator{tr::Waveform::Saw}}},
      {R"(["comb", 40, "decay_positive"])", Kind{Kind::Comb{40, tr::CombMode::DecayPositive}}},
      {R"({"type": "comb", "minimum_frequency_hz": 40, "mode": {"decay_negative": null}})",
       Kind{Kind::Comb{40, tr::CombMode::DecayNegative}}},
      {R"({"type": "oscillator", "waveform": {"pulse": {}}})",
       Kind{Kind::Oscillator{tr::Waveform::Pulse}}},
      {R"({"type": "gain", "level": 2, "wide": -3, "table": [1, null, 0.5]})",
       Kind{Kind::Gain{2.0f, -3.0, {1.0, std::nullopt, 0.5}}}},
      {R"({"type": "gain", "level": 0.5, "wide": 0.25})", Kind{Kind::Gain{0.5f, 0.25, {}}}},
  };
  for (const auto& c : cases) {
    auto kind = read_document<Kind>(c.text);
    ASSERT_TRUE(kind.has_value()) << c.text << ": " << kind.error().text();
    EXPECT_EQ(*kind, c.expected) << c.text;
    // What the writer produces reads back the same.
    auto written = write_document(*kind);
    ASSERT_TRUE(written.has_value());
    auto back = read_document<Kind>(*written);
    ASSERT_TRUE(back.has_value()) << *written;
    EXPECT_EQ(*back, c.expected) << *written;
  }
}

TEST(TaggedReading, Errors) {
  // The column tells at which stage a case fails. Trouble with the tag is reported at the tag:
  // `Oscillator` ends at column 21, and a second "type" key at column 30. Errors in a field appear
  // only once the whole value is gathered, so 70000 for a u16 is reported at column 67, the
  // closing brace. Bad syntax and 1e400 fail during gathering, at the spot itself, even under a
  // key that would be ignored. Lengths leave out the tag, so ["comb", 40] has length 1.
  const TaggedErrorCase cases[] = {
      {R"({"type": "oscillator"})", "missing field `waveform` at line 1 column 22"},
      {R"({"type": "oscillator", "waveform": "square"})",
       "unknown variant `square`, expected one of `sine`, `saw`, `pulse`, `triangle` at line 1 "
       "column 44"},
      {R"({"type": "oscillator", "waveform": "sine", "gain": 1})",
       "unknown field `gain`, expected `waveform` at line 1 column 53"},
      {R"({"type": "Oscillator", "waveform": "sine"})",
       "unknown variant `Oscillator`, expected one of `performance`, `wavefolder`, `oscillator`, "
       "`comb`, `gain` at line 1 column 21"},
      {R"({"type": "wavefolder", "mode": "lowpass"})",
       "unknown field `mode`, there are no fields at line 1 column 41"},
      {R"({"waveform": "sine"})", "missing field `type` at line 1 column 20"},
      {R"({"type": "performance", "type": "performance"})",
       "duplicate field `type` at line 1 column 30"},
      {R"({"type": 1})",
       "invalid type: integer `1`, expected variant identifier at line 1 column 10"},
      {R"({"type": null})", "invalid type: null, expected variant identifier at line 1 column 13"},
      {R"("performance")",
       "invalid type: string \"performance\", expected internally tagged enum Kind at line 1 "
       "column 13"},
      {R"(null)", "invalid type: null, expected internally tagged enum Kind at line 1 column 4"},
      {R"([])", "missing field `type` at line 1 column 2"},
      {R"([1])", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {R"(["comb", 40])",
       "invalid length 1, expected struct variant Kind::Comb with 2 elements at line 1 column 12"},
      {R"(["oscillator"])",
       "invalid length 0, expected struct variant Kind::Oscillator with 1 element at line 1 column "
       "14"},
      {R"(["comb", 40, "feedback", 1])",
       "invalid length 3, expected 2 elements in sequence at line 1 column 27"},
      {R"(["oscillator", "sine", 1])",
       "invalid length 2, expected 1 element in sequence at line 1 column 25"},
      {R"(["performance", 1])",
       "invalid length 1, expected 0 elements in sequence at line 1 column 18"},
      {R"(["wavefolder", 1, 2])",
       "invalid length 2, expected 0 elements in sequence at line 1 column 20"},
      {R"({"type": "oscillator", "waveform": {}})",
       "invalid value: map, expected map with a single key at line 1 column 38"},
      {R"({"type": "oscillator", "waveform": {"sine": null, "saw": null}})",
       "invalid value: map, expected map with a single key at line 1 column 63"},
      {R"({"type": "oscillator", "waveform": 2})",
       "invalid type: integer `2`, expected string or map at line 1 column 37"},
      {R"({"type": "oscillator", "waveform": {"sine": 1}})",
       "invalid type: integer `1`, expected unit at line 1 column 47"},
      {R"({"type": "comb", "minimum_frequency_hz": 70000, "mode": "feedback"})",
       "invalid value: integer `70000`, expected u16 at line 1 column 67"},
      {R"({"type": "comb", "minimum_frequency_hz": 40.0, "mode": "feedback"})",
       "invalid type: floating point `40.0`, expected u16 at line 1 column 66"},
      {R"({"type": "gain", "level": "1", "wide": 1})",
       "invalid type: string \"1\", expected f32 at line 1 column 41"},
      {R"({"type": "gain", "level": 1, "wide": 1, "table": [true]})",
       "invalid type: boolean `true`, expected f64 at line 1 column 56"},
      {R"({"type": "gain", "level": 1e400, "wide": 1})", "number out of range at line 1 column 31"},
      {R"({"type": "performance", "x": [}})", "expected value at line 1 column 31"},
  };
  for (const auto& c : cases) {
    auto read = read_document<Kind>(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().text(), c.error) << c.text;
  }
}

// Errors found while the gathered record is decoded stand where the
// enclosing record stopped reading.
TEST(TaggedReading, ErrorsInsideARecordStandAfterTheTaggedValue) {
  const TaggedErrorCase cases[] = {
      {R"({"id": 1, "kind": {"type": "oscillator"}})",
       "missing field `waveform` at line 1 column 41"},
      {R"({"kind": {"type": "oscillator"}, "id": 1})",
       "missing field `waveform` at line 1 column 31"},
      {"{\n  \"id\": 1,\n  \"kind\": {\n    \"type\": \"oscillator\"\n  }\n}",
       "missing field `waveform` at line 6 column 1"},
      {R"([{"id": 1, "kind": ["oscillator"]}, {"id": 2, "kind": ["performance"]}])",
       "invalid length 0, expected struct variant Kind::Oscillator with 1 element at line 1 column "
       "34"},
  };
  for (const auto& c : cases) {
    // A text starting with a bracket is read as a list of nodes, any other as one node. Mapping
    // both results to an int gives the two branches of the conditional the same type; only the
    // error matters here.
    auto read = c.text[0] == '['
                    ? read_document<std::vector<Node>>(c.text).map([](auto&&) { return 0; })
                    : read_document<Node>(c.text).map([](auto&&) { return 0; });
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().text(), c.error) << c.text;
  }
}

// Inside a tagged record a fractional number is held as binary64 first; a
// binary32 field then rounds that value (twice in all). Whole numbers and
// binary32 fields outside tagged records are rounded once.
TEST(TaggedReading, Binary32InsideTaggedRecordsRoundsThroughBinary64) {
  // This is 1 + 2^-24, the midpoint between 1.0f and the next float, plus 1e-32. Binary64 cannot
  // hold the small excess and rounds to the exact midpoint.
  const char* midpoint_plus = "1.00000005960464477539062500000001";
  auto tagged = read_document<Kind>(std::string(R"({"type": "gain", "wide": 0, "level": )") +
                                    midpoint_plus + "}");
  ASSERT_TRUE(tagged.has_value()) << tagged.error().text();
  // The second rounding sees an exact tie and goes to the even neighbour, 1.0f.
  EXPECT_EQ(std::get<Kind::Gain>(tagged->payload).level, 1.0f);
  auto direct = read_document<float>(midpoint_plus);
  // A single rounding still sees the excess above the midpoint, so it goes up to the next float.
  EXPECT_EQ(*direct, base::next_up(1.0f));

  // 16777217 is 2^24 + 1, which binary32 cannot hold: it lies halfway between 16777216 and
  // 16777218 and rounds to the even one. Binary64 holds it exactly, so wide keeps the value.
  auto whole = read_document<Kind>(R"({"type": "gain", "wide": 16777217, "level": 16777217})");
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(std::get<Kind::Gain>(whole->payload).level, 16777216.0f);
  EXPECT_EQ(std::get<Kind::Gain>(whole->payload).wide, 16777217.0);
  // Past the binary32 range an infinity, as outside tagged records.
  auto large = read_document<Kind>(R"({"type": "gain", "wide": 0, "level": -1e39})");
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(std::get<Kind::Gain>(large->payload).level, -std::numeric_limits<float>::infinity());
}

TEST(TaggedWriting, TypeFirstAndBareKindsAlone) {
  // The inner braces build the NodeId, which is written as a bare 3 rather than as an object. The
  // fields of the comb stand beside "type" in the same object, with no level of their own.
  Node node{{3}, Kind{Kind::Comb{40, tr::CombMode::DecayPositive}}};
  EXPECT_TRUE(
      test::bytes_equal("{\n"
                        "  \"id\": 3,\n"
                        "  \"kind\": {\n"
                        "    \"type\": \"comb\",\n"
                        "    \"minimum_frequency_hz\": 40,\n"
                        "    \"mode\": \"decay_positive\"\n"
                        "  }\n"
                        "}",
                        *write_document(node)));
  // A variant without data still writes an object holding its tag, not a bare string; the reader
  // refuses a bare "performance".
  EXPECT_TRUE(test::bytes_equal("{\n  \"type\": \"performance\"\n}",
                                *write_document(Kind{Kind::Performance{}})));
  // An empty optional is written as null and keeps its place in the list, so the entries after it
  // do not shift. The whole value 2.0 keeps its ".0".
  Kind gain{Kind::Gain{1.5f, 0.1, {std::nullopt, 2.0}}};
  EXPECT_TRUE(test::bytes_equal(
      "{\n  \"type\": \"gain\",\n  \"level\": 1.5,\n  \"wide\": 0.1,\n  \"table\": [\n    null,\n"
      "    2.0\n  ]\n}",
      *write_document(gain)));
}

}  // namespace
}  // namespace veltrane::json
