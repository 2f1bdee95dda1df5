/*
 * Pins the JSON form of effect documents in both directions: exact refusal messages with line and
 * column, the alternative spellings the reader accepts, and the exact text the writer produces.
 * Small helpers wrap one node in a complete document and turn the outcome of a read into a string,
 * so a case is one input and one expected text. Further tests show that document rules hold for
 * reading and writing, that the size limit comes before parsing, and which schema version a node
 * needs at least. The tests share no mutable state.
 */
#include "core/fx/graph/effect_document_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace veltrane::fx {
namespace {

using P = EffectParameterId;

// Serves as reader input and as the writer's golden text. It is 93 bytes long, which is why one
// stray character after it is reported at column 94.
constexpr const char* kPassthroughText =
    R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]}],"output":0})";

// An input node 0, then `node` (id 1) as the output, at schema version 5.
std::string with_node(const std::string& node) {
  // The text before the node is 53 bytes, so the node starts at column 54. In the case with
  // "kind":5 the 5 is the node's 16th byte, hence column 69. A change to this prefix shifts the
  // columns expected in every case built with it.
  return R"({"schema_version":5,"nodes":[{"id":0,"kind":"input"},)" + node + R"(],"output":1})";
}

// A successful read gives "read", which matches no expected message, so a wrongly accepted text
// shows up as a plain string difference.
std::string read_error(const std::string& text) {
  const auto document = read_effect_document_json(text);
  if (document) return "read";
  return fmt_effect_graph_error(document.error());
}

// Takes the names from the library's own lists, so a new parameter or kind needs no edit here;
// only the order and punctuation are fixed.
std::string all_names_after(std::string_view first, std::span<const std::string_view> names) {
  std::string out = "unknown variant `" + std::string(first) + "`, expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

TEST(EffectDocumentReading, MessagesAndPositions) {
  // Columns count bytes from 1, and empty input reports column 0. For the three bad ids the column
  // is that of the number's last character: -1 fills columns 36 and 37 and is reported at 37. The
  // case with line breaks shows the column starting again on each line.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {std::string(kPassthroughText) + "x", "trailing characters at line 1 column 94"},
      {with_node(R"({"id":1,"kind":"gain","inputs":[{"source":0,"gain":null}]})"),
       "invalid type: null, expected f64 at line 1 column 108"},
      {R"({"schema_version":1,"nodes":[{"id":-1,"kind":"input"}],"output":0})",
       "invalid value: integer `-1`, expected u32 at line 1 column 37"},
      {R"({"schema_version":1,"nodes":[{"id":1.0,"kind":"input"}],"output":0})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 38"},
      {R"({"schema_version":1,"nodes":[{"id":4294967296,"kind":"input"}],"output":0})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 45"},
      {with_node(R"({"id":1,"kind":{"echo":{"maximum_delay_ms":350,"maximum_delay_ms":3}}})"),
       "duplicate field `maximum_delay_ms` at line 1 column 118"},
      {with_node(R"({"id":1,"kind":{"echo":{}}})"),
       "missing field `maximum_delay_ms` at line 1 column 78"},
      {with_node(R"({"id":1,"kind":{"echo":{"maximum_delay_ms":null}}})"),
       "invalid type: null, expected f32 at line 1 column 100"},
      {with_node(R"({"id":1,"kind":{"echo":[]}})"),
       "invalid length 0, expected struct variant EffectKind::Echo with 1 element at line 1 "
       "column 78"},
      {with_node(R"({"id":1,"kind":"echo"})"),
       "invalid type: unit variant, expected struct variant at line 1 column 74"},
      {with_node(R"({"id":1,"kind":"gain","inputs":[{"source":0,"gains":1}]})"),
       "unknown field `gains`, expected `source` or `gain` at line 1 column 104"},
      {with_node(R"({"id":1,"kind":"gain","label":"x"})"),
       "unknown field `label`, expected one of `id`, `kind`, `parameters`, `inputs` at line 1 "
       "column 82"},
      {with_node(R"({"id":1,"kind":{"equalizer":{"mode":"notch"}}})"),
       "unknown variant `notch`, expected one of `peak`, `low_shelf`, `high_shelf`, `lowpass`, "
       "`highpass` at line 1 column 96"},
      {with_node(R"({"id":1,"kind":"gain","parameters":null})"),
       "invalid type: null, expected a map at line 1 column 92"},
      {with_node(R"({"id":1,"kind":"gain","inputs":null})"),
       "invalid type: null, expected a sequence at line 1 column 88"},
      {with_node(R"({"id":1,"kind":"gain","inputs":[[0]]})"),
       "invalid length 1, expected struct EffectConnection with 2 elements at line 1 column 88"},
      {with_node(R"({"id":1,"kind":"gain","inputs":[[0,1,2]]})"),
       "trailing characters at line 1 column 91"},
      {with_node(R"({"id":1,"kind":"gain","inputs":[{"source":0,"gain":1e400}]})"),
       "number out of range at line 1 column 109"},
      {R"({"schema_version":1,"nodes":[{"id":0,"kind":"input"}],"output":0,})",
       "trailing comma at line 1 column 66"},
      {R"({"schema_version":1,"nodes":[{"id":0,"kind":"input"}]})",
       "missing field `output` at line 1 column 54"},
      {R"({"schema_version":1 "nodes":[]})", "expected `,` or `}` at line 1 column 21"},
      {"{\"schema_version\":1,\n\"nodes\":[\n{\"id\":0,\"kind\":\"inp\x01ut\"}],\"output\":0}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 3 column 20"},
      {R"({"schema_version":1,"nodes":[{"id":0,"kind":"in\qput"}],"output":0})",
       "invalid escape at line 1 column 49"},
      {R"([1,[[0,"input"]]])",
       "invalid length 2, expected struct EffectDocument with 3 elements at line 1 column 17"},
      {R"({"schema_version":1,"nodes":[[0]],"output":0})",
       "invalid length 1, expected struct EffectNodeSpec with 4 elements at line 1 column 32"},
      {with_node(R"({"id":1,"kind":5})"), "expected value at line 1 column 69"},
      {with_node(R"({"id":1,"kind":{"gain":{}}})"),
       "invalid type: map, expected unit at line 1 column 76"},
      {with_node(R"({"id":1,"kind":{"echo":{"maximum_delay_ms":1},"gain":null}})"),
       "expected value at line 1 column 98"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
  };
  // The common prefix is added here, so the table can hold only errors of this kind. Messages
  // without it, such as the schema and limit refusals, are tested separately.
  for (const auto& c : cases) {
    EXPECT_EQ(read_error(c.text), "invalid effect graph: " + c.error) << c.text;
  }
  // Every key name follows a misspelt one, in ordinal order; likewise kinds.
  EXPECT_EQ(read_error(with_node(R"({"id":1,"kind":"gain","parameters":{"Mix":1}})")),
            "invalid effect graph: " + all_names_after("Mix", effect_parameter_names()) +
                " at line 1 column 94");
  // Names are case-sensitive: "Echo" is refused although "echo" is a kind.
  EXPECT_EQ(read_error(with_node(R"({"id":1,"kind":"Echo"})")),
            "invalid effect graph: " + all_names_after("Echo", effect_kind_names()) +
                " at line 1 column 74");
}

TEST(EffectDocumentReading, AcceptedForms) {
  // Trailing white space, missing parameters and inputs, the array forms,
  // a settings-less kind as {"name": null}, repeated keys, integers as floats.
  auto plain = read_effect_document_json(std::string(kPassthroughText) + "\n  \t\r\n");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, effect_document_passthrough());
  // Left-out parameters and inputs read as empty, so this shorter text equals the full one.
  EXPECT_EQ(*read_effect_document_json(
                R"({"schema_version":1,"nodes":[{"id":0,"kind":"input"}],"output":0})"),
            effect_document_passthrough());
  // In array form the fields go by position: version, nodes, output, and within a node the id,
  // then the kind. A node may stop after its kind, while a document without its output is refused,
  // as the table above shows.
  EXPECT_EQ(*read_effect_document_json(R"([1,[[0,{"input":null}]],0])"),
            effect_document_passthrough());

  // Differs from the next text only in naming level where that one has delay_ms, so the name alone
  // causes the refusal.
  const auto echo = read_effect_document_json(with_node(
      R"({"id":1,"kind":{"echo":[350]},"parameters":{"mix":0.5,"level":2,"mix":0.25},"inputs":[[0,1]]})"));
  ASSERT_FALSE(echo.has_value());  // level does not belong to an echo
  const auto read = read_effect_document_json(with_node(
      R"({"id":1,"kind":{"echo":[350]},"parameters":{"mix":0.5,"delay_ms":2,"mix":0.25},"inputs":[[0,1]]})"));
  ASSERT_TRUE(read.has_value()) << fmt_effect_graph_error(read.error());
  const EffectNodeSpec& node = read->nodes[1];
  EXPECT_EQ(node.kind, EffectKind{EchoKind{350}});
  // Of the repeated mix values, 0.5 and then 0.25, the later one stays.
  EXPECT_EQ(node.parameters, (EffectParameters{{P::DelayMs, 2}, {P::Mix, 0.25}}));
  // Iteration follows the parameter ids, not the text: delay_ms comes first although mix was
  // written first.
  EXPECT_EQ(node.parameters.begin()->first, P::DelayMs);
  EXPECT_EQ(node.inputs, (std::vector<EffectConnection>{{0, 1.0}}));

  const auto lowpass = read_effect_document_json(with_node(
      R"({"id":1,"kind":{"equalizer":{"mode":{"lowpass":null}}},"inputs":[{"source":0,"gain":1}]})"));
  ASSERT_TRUE(lowpass.has_value());
  // The object form with null works for a nested mode name as well as for a kind.
  EXPECT_EQ(lowpass->nodes[1].kind, EffectKind{EqualizerKind{EqualizerMode::Lowpass}});

  // The largest 32-bit value is a valid id; one more, 4294967296, is refused in the table above.
  // Ids need not start at 0.
  EXPECT_TRUE(read_effect_document_json(
      R"({"schema_version":1,"nodes":[{"id":4294967295,"kind":"input"}],"output":4294967295})"));

  // Names are matched after their escapes are resolved.
  const auto escaped = read_effect_document_json(
      with_node(R"({"id":1,"k\u0069nd":"gain","parameters":{"\u006cevel":2}})"));
  ASSERT_TRUE(escaped.has_value()) << fmt_effect_graph_error(escaped.error());
  // The escapes stand for "i" in kind and "l" in level.
  EXPECT_EQ(escaped->nodes[1].parameters, (EffectParameters{{P::Level, 2}}));

  // The capacity is rounded once, straight to binary32.
  const auto capacity = read_effect_document_json(
      with_node(R"({"id":1,"kind":{"echo":{"maximum_delay_ms":1000.00000001}}})"));
  ASSERT_TRUE(capacity.has_value());
  // Neighbouring binary32 values just below 1000 are about 0.00006 apart and those above are twice
  // that, so the extra 0.00000001 vanishes and exact comparison is right.
  EXPECT_EQ(std::get<EchoKind>(capacity->nodes[1].kind.payload).maximum_delay_ms, 1000.0f);
}

TEST(EffectDocumentReading, ChecksTheDocumentAfterReading) {
  // The text is well formed, so these refusals come from the document's rules and carry no line or
  // column. Version 4 is refused although versions 1, 5 and 18 are used elsewhere in these tests.
  EXPECT_EQ(read_error(R"({"schema_version":4,"nodes":[{"id":0,"kind":"input"}],"output":0})"),
            "unsupported effect graph schema");
  EXPECT_EQ(
      read_error(
          R"({"schema_version":1,"nodes":[{"id":0,"kind":"input"},{"id":0,"kind":"gain"}],"output":0})"),
      "invalid effect graph: duplicate node identity");
  // A document with no nodes gets the limit message, not one of its own.
  EXPECT_EQ(read_error(R"([1,[],0])"),
            "effect graph exceeds its document/node/connection/history limit");
}

TEST(EffectDocumentReading, SizeLimitComesBeforeParsing) {
  std::string text(kPassthroughText);
  // Blanks after the document are accepted, so padding changes nothing but the size: exactly the
  // limit reads, and one byte more does not.
  text.resize(kMaxEffectDocumentBytes, ' ');
  EXPECT_TRUE(read_effect_document_json(text).has_value());
  text.push_back(' ');
  EXPECT_EQ(read_error(text), "effect graph exceeds its document/node/connection/history limit");
  // Not even read: broken text of that size gives the same answer.
  EXPECT_EQ(read_error(std::string(kMaxEffectDocumentBytes + 1, '[')),
            "effect graph exceeds its document/node/connection/history limit");
}

TEST(EffectDocumentWriting, GoldenTexts) {
  const auto passthrough = write_effect_document_json(effect_document_passthrough());
  ASSERT_TRUE(passthrough.has_value());
  EXPECT_EQ(*passthrough, kPassthroughText);
  // Guards the length that the trailing-character case relies on for its column.
  EXPECT_EQ(passthrough->size(), 93u);

  EffectDocument echo;
  echo.schema_version = 1;
  echo.nodes.push_back(EffectNodeSpec{0, effect_kind(EffectKindId::Input), {}, {}});
  EffectNodeSpec node{1, EffectKind{EchoKind{350}}, {}, {{0, 1.0}}};
  // Authored mix, delay_ms, feedback: written by key order.
  node = effect_node_with_parameter(std::move(node), P::Mix, 0.25);
  node = effect_node_with_parameter(std::move(node), P::DelayMs, 250);
  node = effect_node_with_parameter(std::move(node), P::Feedback, 0.35);
  echo.nodes.push_back(node);
  echo.output = 1;
  // Whole floating-point values keep a ".0", as in 350.0, while ids and the version are written as
  // plain integers.
  EXPECT_EQ(*write_effect_document_json(echo),
            R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]},)"
            R"({"id":1,"kind":{"echo":{"maximum_delay_ms":350.0}},"parameters":{"delay_ms":250.0,)"
            R"("feedback":0.35,"mix":0.25},"inputs":[{"source":0,"gain":1.0}]}],"output":1})");
}

TEST(EffectDocumentWriting, NumberLayout) {
  const struct {
    double gain;
    const char* text;
  } gains[] = {
      {1.0, "1.0"},         {-0.0, "-0.0"},       {0.25, "0.25"},
      {0.00025, "0.00025"}, {0.00001, "0.00001"}, {2.5e-7, "2.5e-7"},
      {1.5e-6, "1.5e-6"},   {-3.75, "-3.75"},     {0.1 + 0.2, "0.30000000000000004"},
  };
  // The sign of negative zero survives, 0.00001 is still written out in full, and 1.5e-6 takes an
  // exponent. The sum of 0.1 and 0.2 needs all 17 digits to read back as the same double.
  for (const auto& c : gains) {
    EffectDocument document = effect_document_passthrough();
    document.nodes.push_back(EffectNodeSpec{1, effect_kind(EffectKindId::Gain), {}, {{0, c.gain}}});
    const auto text = write_effect_document_json(document);
    ASSERT_TRUE(text.has_value());
    // The closing brace pins the end of the number; without it, 0.25 would also match a longer
    // value such as 0.2500001.
    const std::string wanted = std::string(R"("gain":)") + c.text + "}";
    EXPECT_NE(text->find(wanted), std::string::npos) << *text << " lacks " << wanted;
  }
  // The capacity is written at binary32 precision, never widened.
  const struct {
    float capacity;
    const char* text;
  } capacities[] = {{1.1f, "1.1"}, {350.0f, "350.0"}, {4999.99f, "4999.99"}, {1.0f, "1.0"}};
  // Widened to double first, 1.1f would come out as 1.100000023841858 instead of 1.1.
  for (const auto& c : capacities) {
    EffectDocument document = effect_document_passthrough();
    document.nodes.push_back(EffectNodeSpec{1, EffectKind{EchoKind{c.capacity}}, {}, {}});
    document.schema_version = 1;
    const auto text = write_effect_document_json(document);
    ASSERT_TRUE(text.has_value());
    const std::string wanted = std::string(R"({"maximum_delay_ms":)") + c.text + "}";
    EXPECT_NE(text->find(wanted), std::string::npos) << *text << " lacks " << wanted;
  }
}

TEST(EffectDocumentWriting, WriteReadWriteIsIdentity) {
  EffectDocument document;
  // The image_monitor parameter below needs version 18, the highest any node here asks for.
  document.schema_version = 18;
  // Ids are neither sorted nor contiguous, so the round trip must keep the order of the list. Each
  // input names a node listed earlier. Values such as -1.0 / 3.0 and 1e-300 lose their exact value
  // if the writer drops digits.
  document.nodes = {
      {7, effect_kind(EffectKindId::Input), {}, {}},
      {3,
       EffectKind{EqualizerKind{EqualizerMode::HighShelf}},
       {{P::Frequency, 12345.678}, {P::GainDb, -0.5}},
       {{7, 0.7071067811865476}}},
      {5, EffectKind{SoftClipperKind{SoftClipperMode::Asymmetric}}, {}, {{3, -1.0 / 3.0}}},
      {9, EffectKind{PhaserKind{12}}, {{P::Mix, 0.123456789}}, {{5, 1}}},
      {11, EffectKind{ExpanderKind{ExpanderLookahead::Medium}}, {}, {{9, 1}}},
      {12,
       EffectKind{EchoKind{1234.5677f}},
       {{P::DelayMs, 1000.0 / 3.0}, {P::StereoOffsetMs, -1e-5}},
       {{11, 2}, {7, 1e-300}}},
      {13, effect_kind(EffectKindId::StereoWidth), {{P::ImageMonitor, 1}}, {{12, 4}}},
      {14, effect_kind(EffectKindId::Mixer), {}, {{13, 1}, {3, -4}}},
  };
  document.output = 14;
  const auto first = write_effect_document_json(document);
  ASSERT_TRUE(first.has_value()) << fmt_effect_graph_error(first.error());
  const auto read = read_effect_document_json(*first);
  ASSERT_TRUE(read.has_value()) << fmt_effect_graph_error(read.error());
  EXPECT_EQ(*read, document);
  // Comparing the text too catches a change of layout that equal values would hide.
  EXPECT_EQ(*write_effect_document_json(*read), *first);
}

TEST(EffectDocumentWriting, InvalidDocumentsWriteNothing) {
  EffectDocument document = effect_document_passthrough();
  // Reuses id 0 of the input node. The writer applies the same rule as the reader, with the same
  // message, and returns an error in place of text.
  document.nodes.push_back(EffectNodeSpec{0, effect_kind(EffectKindId::Gain), {}, {}});
  const auto written = write_effect_document_json(document);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(fmt_effect_graph_error(written.error()),
            "invalid effect graph: duplicate node identity");
}

TEST(EffectDocument, EqualityAndPassthrough) {
  const EffectDocument passthrough = effect_document_passthrough();
  EXPECT_EQ(passthrough.schema_version, 1u);
  ASSERT_EQ(passthrough.nodes.size(), 1u);
  EXPECT_TRUE(effect_nodes_equal(passthrough.nodes, effect_document_passthrough().nodes));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<EffectNodeSpec> echo = {{1, EffectKind{EchoKind{nan}}, {}, {}}};
  // NaN differs from itself, so a list holding one is unequal even to itself. A shortcut that
  // compares addresses would break this.
  EXPECT_FALSE(effect_nodes_equal(echo, echo));
  const std::vector<EffectNodeSpec> parameter = {
      {1, effect_kind(EffectKindId::Gain), {{P::Level, std::nan("")}}, {}}};
  // The same holds for a NaN among the parameters, here a double instead of the capacity's float.
  EXPECT_FALSE(effect_nodes_equal(parameter, parameter));
  EXPECT_FALSE(effect_nodes_equal(passthrough.nodes, {}));
  const std::vector<EffectNodeSpec> a = {{1, effect_kind(EffectKindId::Gain), {}, {{0, 1}}}};
  const std::vector<EffectNodeSpec> b = {{1, effect_kind(EffectKindId::Gain), {}, {{0, 0.5}}}};
  EXPECT_FALSE(effect_nodes_equal(a, b));
  // Both are equalizers, so the mode has to take part in the comparison.
  EXPECT_NE(EffectKind{EqualizerKind{EqualizerMode::Peak}},
            EffectKind{EqualizerKind{EqualizerMode::Lowpass}});
}

TEST(EffectDocument, MinimalSchemaVersions) {
  // A parameter can raise the version its kind needs: an echo with mix is at 1, with width at 5.
  // For stereo width, the width parameter gives 2 and image_monitor 18.
  const struct {
    EffectNodeSpec node;
    std::uint32_t version;
  } cases[] = {
      {{1, EffectKind{EchoKind{350}}, {{P::Mix, 0.5}}, {}}, 1},
      {{1, EffectKind{EchoKind{350}}, {{P::Width, 1}}, {}}, 5},
      {{1, effect_kind(EffectKindId::Reverb), {{P::TankDiffusion, 1}}, {}}, 5},
      {{1, effect_kind(EffectKindId::StereoWidth), {{P::Width, 1}}, {}}, 2},
      {{1, effect_kind(EffectKindId::StereoWidth), {{P::ImageMonitor, 1}}, {}}, 18},
      {{1, effect_kind(EffectKindId::StereoWidth), {{P::GainDb, 1}}, {}}, 18},
      {{1, effect_kind(EffectKindId::Compressor), {{P::HoldMs, 1}}, {}}, 5},
      {{1, effect_kind(EffectKindId::Compressor), {{P::Ratio, 1}}, {}}, 3},
      {{1, effect_kind(EffectKindId::MultibandCompressor), {}, {}}, 6},
      {{1, EffectKind{ExpanderKind{}}, {}, {}}, 7},
      {{1, effect_kind(EffectKindId::EnvelopeFilter), {}, {}}, 17},
      {{1, effect_kind(EffectKindId::StereoDelay), {}, {}}, 5},
      {{1, effect_kind(EffectKindId::DynamicEqualizer), {}, {}}, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(effect_node_minimal_schema_version(c.node), c.version)
        << effect_kind_name(c.node.kind.id());
  }
  EXPECT_EQ(effect_parameter_minimal_schema_version(EffectKindId::Echo, P::Mix), 1u);
  // The answer depends on the pair, not on the parameter alone: width asks for 1 with a gain,
  // while an echo node that sets it needs 5.
  EXPECT_EQ(effect_parameter_minimal_schema_version(EffectKindId::Gain, P::Width), 1u);
}

}  // namespace
}  // namespace veltrane::fx
