/*
 * Checks the binding between JSON text and C++ records in both directions. read_document turns
 * text into a value or an error, and expect_errors compares such errors as whole strings,
 * positions included, while the output of write_document is compared byte by byte. Some records
 * are declared here together with their Record, Codec and Tagged specialisations, which have to
 * precede the tests that read them, since a specialisation must be declared before its first use.
 */
#include "core/json/binding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/base/numeric.hpp"
#include "tests/json/test_records.hpp"
#include "tests/support/bytes.hpp"

namespace veltrane::json {
namespace {

using tr::Cable;
using tr::Endpoint;
using tr::Settings;

struct ErrorCase {
  const char* text;
  const char* error;
};

template <class T>
void expect_errors(const ErrorCase* cases, std::size_t count) {
  // T cannot be deduced and is named at the call. On a text that is accepted ASSERT_FALSE leaves
  // just this function, so the remaining cases are not run, while a differing message is recorded
  // and the loop goes on.
  for (std::size_t i = 0; i < count; ++i) {
    auto read = read_document<T>(cases[i].text);
    ASSERT_FALSE(read.has_value()) << cases[i].text;
    EXPECT_EQ(read.error().text(), cases[i].error) << cases[i].text;
  }
}

TEST(RecordErrors, Endpoint) {
  // For 256 the column is 23, where the number ends; for a repeated or unknown key it is the
  // closing quote, and for a missing field the closing brace. An array or object of the wrong type
  // is reported just before its bracket, column 9 for a bracket in column 10. 3.0 and 2e0 count as
  // floating point although whole, as do -0 and integers too large for 64 bits. In array form a
  // third element is trailing characters, not a wrong length.
  const ErrorCase cases[] = {
      {R"({"node": 1, "port": 256})",
       "invalid value: integer `256`, expected u8 at line 1 column 23"},
      {R"({"node": -1, "port": 0})",
       "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {R"({"node": 3.0})", "invalid type: floating point `3.0`, expected u32 at line 1 column 12"},
      {R"({"node": 2e0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 12"},
      {R"({"node": -0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 11"},
      {R"({"node": 99999999999999999999})",
       "invalid type: floating point `1e20`, expected u32 at line 1 column 29"},
      {R"({"node": "7"})", "invalid type: string \"7\", expected u32 at line 1 column 12"},
      {R"({"node": true})", "invalid type: boolean `true`, expected u32 at line 1 column 13"},
      {R"({"node": null})", "invalid type: null, expected u32 at line 1 column 13"},
      {R"({"node": [1]})", "invalid type: sequence, expected u32 at line 1 column 9"},
      {R"({"node": {}})", "invalid type: map, expected u32 at line 1 column 9"},
      {R"({"node": 1})", "missing field `port` at line 1 column 11"},
      {R"({})", "missing field `node` at line 1 column 2"},
      {R"({"node": 1, "node": 2})", "duplicate field `node` at line 1 column 18"},
      {R"({"nod": 1})", "unknown field `nod`, expected `node` or `port` at line 1 column 6"},
      {"{\n  \"node\": 1\n}", "missing field `port` at line 3 column 1"},
      {R"([1])", "invalid length 1, expected struct Endpoint with 2 elements at line 1 column 3"},
      {R"([])", "invalid length 0, expected struct Endpoint with 2 elements at line 1 column 2"},
      {R"([1, 2, 3])", "trailing characters at line 1 column 8"},
      {R"([1, 2,])", "trailing comma at line 1 column 7"},
      {R"([1, [2]])", "invalid type: sequence, expected u8 at line 1 column 4"},
      {R"("x")", "invalid type: string \"x\", expected struct Endpoint at line 1 column 3"},
      {R"(null)", "invalid type: null, expected struct Endpoint at line 1 column 4"},
      {R"(5)", "invalid type: integer `5`, expected struct Endpoint at line 1 column 1"},
      {R"({"node": 1, "port": 2} x)", "trailing characters at line 1 column 24"},
      {R"({"node": 1 "port": 2})", "expected `,` or `}` at line 1 column 12"},
  };
  expect_errors<Endpoint>(cases, std::size(cases));
}

TEST(RecordErrors, NestedAndListForms) {
  // An error inside a nested record names the inner struct but keeps the position in the whole
  // document. In the last case 1e39 passes, though it is beyond binary32, and the error comes from
  // 1e309, which is beyond binary64 as well: column 61 is its last digit.
  const ErrorCase cases[] = {
      {R"({"from": {"node": 1, "port": 0}, "to": [2], "scale": 1, "offset": 0})",
       "invalid length 1, expected struct Endpoint with 2 elements at line 1 column 42"},
      {R"({"from": [1, 0], "to": [2, 0], "scale": 1, "offset": 0, "gain": 1})",
       "unknown field `gain`, expected one of `from`, `to`, `scale`, `offset` at line 1 column 62"},
      {R"({"from": [1, 0], "to": [2, 0], "offset": 0})",
       "missing field `scale` at line 1 column 43"},
      {R"([[1, 0], [2, 0]])",
       "invalid length 2, expected struct Cable with 4 elements at line 1 column 16"},
      {R"({"from": [1, 0], "to": [2, 0], "scale": "1", "offset": 0})",
       "invalid type: string \"1\", expected f32 at line 1 column 43"},
      {R"({"from": [1, 0], "to": [2, 0], "scale": 1e39, "offset": 1e309})",
       "number out of range at line 1 column 61"},
  };
  expect_errors<Cable>(cases, std::size(cases));
}

TEST(RecordErrors, EmptyAndLenientRecords) {
  const ErrorCase empty[] = {
      {R"({"a": 1})", "unknown field `a`, there are no fields at line 1 column 4"},
  };
  expect_errors<tr::Empty>(empty, std::size(empty));
  EXPECT_TRUE(read_document<tr::Empty>("{}").has_value());
  // The unknown fields x and z are skipped whatever they hold. Even 1e999, out of range for a
  // number that is read, raises no error when skipped.
  auto lenient = read_document<tr::Lenient>(R"({"x": [1, {"y": 1e999}], "value": -5, "z": null})");
  ASSERT_TRUE(lenient.has_value()) << lenient.error().text();
  EXPECT_EQ(lenient->value, -5);
}

TEST(RecordErrors, ChoicesReadStraightFromTheText) {
  // Missing fields are looked for at the closing brace, so the short documents report their bad
  // quality before any missing schema_version. A choice is written as a name or as an object with
  // one entry whose value is null: {"x2": 1} fails on the value, and a second entry is refused
  // right after the first null.
  const ErrorCase cases[] = {
      {R"({"schema_version": 1, "name": "a", "cables": [], "quality": "x3"})",
       "unknown variant `x3`, expected one of `x1`, `x2`, `x4` at line 1 column 64"},
      {R"({"schema_version": 1, "name": "a", "cables": [], "precision": "f32"})",
       "unknown variant `f32`, expected `legacy_f32` or `binary64` at line 1 column 67"},
      {R"({"quality": {"x2": 1}})", "invalid type: integer `1`, expected unit at line 1 column 20"},
      {R"({"quality": {"x2": {}}})", "invalid type: map, expected unit at line 1 column 19"},
      {R"({"quality": {}})", "expected value at line 1 column 14"},
      {R"({"quality": {"x2": null, "x1": null}})", "expected value at line 1 column 23"},
      {R"({"quality": {"x9": null}})",
       "unknown variant `x9`, expected one of `x1`, `x2`, `x4` at line 1 column 17"},
      {R"({"quality": 2})", "expected value at line 1 column 13"},
      {R"({"quality": [2]})", "expected value at line 1 column 13"},
      {R"({"quality": {3: null}})",
       "invalid type: integer `3`, expected variant identifier at line 1 column 14"},
      {R"({"schema_version": 1, "schema_version": 1})",
       "duplicate field `schema_version` at line 1 column 38"},
      {R"({"schema_version": 1, "cables": []})", "missing field `name` at line 1 column 35"},
      {R"({"comment": 1})",
       "unknown field `comment`, expected one of `schema_version`, `name`, `quality`, "
       "`precision`, `identity`, `cables` at line 1 column 10"},
      {R"({"schema_version": 1, "name": 7})",
       "invalid type: integer `7`, expected a string at line 1 column 31"},
      {R"({"schema_version": 1, "name": "a", "cables": {}})",
       "invalid type: map, expected a sequence at line 1 column 45"},
      {R"([1, "a", "x1", "binary64", null, [], 1])", "trailing characters at line 1 column 38"},
  };
  expect_errors<Settings>(cases, std::size(cases));
}

TEST(RecordReading, OptionalFieldsNullAndDefaults) {
  // Fields may come in any order. A null identity reads as absent, and precision, missing from the
  // text, takes its default LegacyF32.
  auto read = read_document<Settings>(
      R"({"cables": [], "identity": null, "name": "n", "quality": {"x4": null}, "schema_version": 27})");
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(read->schema_version, 27u);
  EXPECT_EQ(read->quality, tr::Quality::X4);
  EXPECT_EQ(read->precision, tr::Precision::LegacyF32);
  EXPECT_FALSE(read->identity.has_value());

  auto zero =
      read_document<Settings>(R"({"schema_version": 1, "name": "", "cables": [], "identity": 0})");
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->identity, std::optional<std::uint32_t>(0));
}

TEST(RecordReading, ArrayFormWithOptionalTail) {
  // Array elements are matched by position, so cables, in sixth place, cannot be given without the
  // optional fields before it. The message counts the three elements that were given.
  auto read = read_document<Settings>(R"([3, "short", "x2"])");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(),
            "invalid length 3, expected struct Settings with 6 elements at line 1 column 18");
  auto full =
      read_document<Settings>(R"([3, "n", "x2", "binary64", 9, [[[1, 2], [3, 4], 0.5, 0.25]]])");
  ASSERT_TRUE(full.has_value()) << full.error().text();
  EXPECT_EQ(full->precision, tr::Precision::Binary64);
  EXPECT_EQ(full->identity, std::optional<std::uint32_t>(9));
  ASSERT_EQ(full->cables.size(), 1u);
  EXPECT_EQ(full->cables[0].to, (Endpoint{{3}, 4}));
}

TEST(RecordReading, Binary32IsRoundedOnceFromTheText) {
  // Halfway between 1 and the next binary32 value, plus a little: rounding
  // the text once gives the upper neighbour; going through binary64 first
  // lands exactly on the midpoint and then rounds to even (1.0).
  auto read = read_document<Cable>(
      R"({"from": [1, 0], "to": [2, 0], "scale": 1.00000005960464477539062500000001, "offset": 0.1})");
  ASSERT_TRUE(read.has_value()) << read.error().text();
  // The midpoint is 1 + 2^-24, and the text exceeds it by 1e-32. Binary64 values just above 1 are
  // 2.2e-16 apart, so that excess would be lost on the way through binary64.
  EXPECT_EQ(read->scale, base::next_up(1.0f));
  EXPECT_EQ(read->offset, 0.1);
  // Beyond the binary32 range a binary32 field holds an infinity; below it zero.
  auto large = read_document<float>("1e39");
  ASSERT_TRUE(large.has_value());
  EXPECT_TRUE(std::isinf(*large));
  auto small = read_document<float>("-1e-50");
  ASSERT_TRUE(small.has_value());
  // Bits are compared because -0.0f == 0.0f holds: the sign has to survive the underflow.
  EXPECT_EQ(base::bits_of(*small), base::bits_of(-0.0f));
  // 16777217 is 2^24 + 1, halfway between two binary32 values, and goes to the even one, 16777216.
  EXPECT_EQ(*read_document<float>("16777217"), 16777216.0f);
  EXPECT_EQ(*read_document<float>("2"), 2.0f);
}

TEST(RecordWriting, LayoutOmissionAndRoundTrip) {
  Settings settings;
  settings.schema_version = 27;
  settings.name = "tab\t\"q\" \x01 é";
  settings.precision = tr::Precision::Binary64;
  settings.cables.push_back(Cable{{{1}, 0}, {{2}, 3}, 0.1f, 1e-7});
  auto written = write_document(settings);
  ASSERT_TRUE(written.has_value());
  // 0.1f has to come out as 0.1, which reads back as the same binary32 value, not as the longer
  // digits of its binary64 widening. identity is empty and therefore left out, while quality is
  // written although x1 is its default.
  const std::string expected =
      "{\n"
      "  \"schema_version\": 27,\n"
      "  \"name\": \"tab\\t\\\"q\\\" \\u0001 é\",\n"
      "  \"quality\": \"x1\",\n"
      "  \"precision\": \"binary64\",\n"
      "  \"cables\": [\n"
      "    {\n"
      "      \"from\": {\n"
      "        \"node\": 1,\n"
      "        \"port\": 0\n"
      "      },\n"
      "      \"to\": {\n"
      "        \"node\": 2,\n"
      "        \"port\": 3\n"
      "      },\n"
      "      \"scale\": 0.1,\n"
      "      \"offset\": 1e-7\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_TRUE(test::bytes_equal(expected, *written));
  auto back = read_document<Settings>(*written);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, settings);

  // precision is missing from this output but was written above: the field is omitted at its
  // default.
  Settings empty;
  EXPECT_TRUE(test::bytes_equal(
      "{\n  \"schema_version\": 0,\n  \"name\": \"\",\n  \"quality\": \"x1\",\n  \"cables\": []\n}",
      *write_document(empty)));
  EXPECT_EQ(*write_document(tr::Empty{}), "{}");
}

// A record that captures a raw value and reads it on its own reports the
// nested error, position included, behind the document's own position.
struct Wide {
  double binary64 = 0;
};
// wide records which form the value had in the text: an object holding a binary64, or a bare
// binary32 number. Writing needs it to choose the same form again.
struct Mapping {
  bool wide = false;
  double value = 0;
};

}  // namespace

template <>
struct Record<Wide> {
  static constexpr std::string_view kName = "Wide";
  static constexpr auto kFields = fields(field("binary64", &Wide::binary64));
};

template <>
struct Codec<Mapping> {
  // The value is captured as text and read by a separate read_document, so positions in its errors
  // count from the start of the captured text. nested_error wraps such an error, and the outer
  // document's position follows behind. A failed capture is passed on unwrapped and so carries a
  // single position.
  static Result<Mapping> read(Reader& reader) {
    auto raw = reader.capture_raw();
    if (!raw) return tl::unexpected(std::move(raw.error()));
    // An opening brace selects Wide, and anything else is read as a binary32 number. empty() is
    // tested first because front() needs a character.
    if (!raw->empty() && raw->front() == '{') {
      auto wide = read_document<Wide>(*raw);
      if (!wide) return tl::unexpected(nested_error(wide.error()));
      return Mapping{true, wide->binary64};
    }
    auto narrow = read_document<float>(*raw);
    if (!narrow) return tl::unexpected(nested_error(narrow.error()));
    return Mapping{false, *narrow};
  }
  static void write(Writer& writer, const Mapping& value) {
    if (!value.wide) {
      writer.binary32(static_cast<float>(value.value));
      return;
    }
    writer.begin_object();
    writer.key("binary64");
    writer.binary64(value.value);
    writer.end_object();
  }
};

namespace {

TEST(RawCapture, NestedErrorsCarryBothPositions) {
  auto list = read_document<std::vector<Mapping>>("[0.5, {\"binary64\": 0.1}]");
  ASSERT_TRUE(list.has_value()) << list.error().text();
  EXPECT_EQ((*list)[0].value, 0.5);
  EXPECT_TRUE((*list)[1].wide);
  EXPECT_EQ((*list)[1].value, 0.1);

  // For the unknown x, column 19 counts within the object, and column 28 is the character after
  // the object in the whole text. A sequence is reported one column before its bracket, which is 0
  // when the bracket starts the captured text. The last case fails during the capture, so it has
  // one position.
  const ErrorCase cases[] = {
      {"[1, {\"binary64\": 1, \"x\": 2}]",
       "unknown field `x`, expected `binary64` at line 1 column 19 at line 1 column 28"},
      {"[\"a\"]", "invalid type: string \"a\", expected f32 at line 1 column 3 at line 1 column 5"},
      {"[[1]]", "invalid type: sequence, expected f32 at line 1 column 0 at line 1 column 5"},
      {"[{\"binary64\": 1]", "expected `,` or `}` at line 1 column 16"},
  };
  expect_errors<std::vector<Mapping>>(cases, std::size(cases));
  EXPECT_TRUE(
      test::bytes_equal("[\n  0.5,\n  {\n    \"binary64\": 0.1\n  }\n]", *write_document(*list)));
}

}  // namespace
}  // namespace veltrane::json

// A field read and written through its own codec, a record read only as an
// object, and struct variants whose array form gives every field.
namespace veltrane::json::binding_forms {

struct Tally {
  std::uint32_t count = 0;
  std::string label;
};

// The count travels halved.
struct Halved {
  // 3 in the text is 6 in the record and 3 again when written. The division in write drops a
  // remainder, so only even counts survive a round trip.
  static Result<std::uint32_t> read(Reader& reader) {
    // The qualified name is needed: inside this struct plain read finds the member, which is no
    // template.
    auto value = json::read<std::uint32_t>(reader);
    if (!value) return value;
    return *value * 2;
  }
  static void write(Writer& writer, std::uint32_t value) { writer.unsigned_integer(value / 2); }
};

struct Pair {
  std::uint32_t a = 0;
  std::uint32_t b = 7;
};
struct Empty {};
struct Span {
  std::variant<Pair, Empty> kind;
};

}  // namespace veltrane::json::binding_forms

namespace veltrane::json {

template <>
struct Record<binding_forms::Tally> {
  using T = binding_forms::Tally;
  static constexpr std::string_view kName = "Tally";
  static constexpr bool kObjectOnly = true;
  // field_as replaces the codec of count alone and leaves the member's type as it is. Output
  // follows the order given here, whatever order the text had.
  static constexpr auto kFields =
      fields(field_as<binding_forms::Halved>("count", &T::count), field("label", &T::label));
};

template <>
struct Tagged<binding_forms::Span> {
  using S = binding_forms::Span;
  static constexpr std::string_view kName = "Span";
  static constexpr TagForm kForm = TagForm::External;
  // In array form b has to be given although it is optional; in object form it may be left out and
  // stays 7.
  static constexpr bool kArrayNeedsAllFields = true;
  static constexpr auto kPayload = &S::kind;
  // "pair" is the name used in the text and "Pair" the one in messages, as in Span::Pair.
  static constexpr auto kVariants = variants(
      struct_variant<binding_forms::Pair>("pair", "Pair", field("a", &binding_forms::Pair::a),
                                          field("b", &binding_forms::Pair::b, Presence::Optional)),
      unit_variant<binding_forms::Empty>("empty", "Empty"));
};

namespace binding_forms {
namespace {

TEST(RecordForms, OwnCodecsObjectOnlyAndWholeArrays) {
  auto tally = read_document<Tally>(R"({"label": "x", "count": 3})");
  ASSERT_TRUE(tally.has_value());
  EXPECT_EQ(tally->count, 6u);
  EXPECT_EQ(write_document(*tally, WriterOptions{.compact = true}).value(),
            R"({"count":3,"label":"x"})");
  EXPECT_FALSE(read_document<Tally>(R"([3, "x"])").has_value());

  auto object = read_document<Span>(R"({"pair": {"a": 1}})");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(std::get<Pair>(object->kind).b, 7u);
  auto whole = read_document<Span>(R"({"pair": [1, 2]})");
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(std::get<Pair>(whole->kind).b, 2u);
  // A third element is refused as trailing characters once both fields are filled, the same as for
  // a plain record.
  const ErrorCase refused[] = {
      {R"({"pair": [1]})",
       "invalid length 1, expected struct variant Span::Pair with 2 elements at line 1 column 12"},
      {R"({"pair": [1, 2, 3]})", "trailing characters at line 1 column 17"},
  };
  expect_errors<Span>(refused, std::size(refused));
}

}  // namespace
}  // namespace binding_forms
}  // namespace veltrane::json
