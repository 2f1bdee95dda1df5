/*
 * Checks that patches survive the trip to JSON text and back, and that bad documents are refused
 * with exact messages. Most inputs start as the compact text from document(), get one edit through
 * replaced(), and then pass through decoded(), encoded() or decode_error(). Errors come in two
 * families: "modular patch JSON: " for the text and its shape, and "invalid modular patch: " for
 * the size limit and the rules applied to a parsed patch. The last tests call single readers and a
 * single record writer directly, without a whole document around them.
 */
#include "core/synth/patch/patch_json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "tests/support/bytes.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::synth {
namespace {

using test::minimal_patch;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The writer's text of `minimal_patch()`, laid out by the document rules.
constexpr std::string_view kMinimalDocument = R"({
  "schema_version": 27,
  "name": "Init",
  "nodes": [
    {
      "id": 0,
      "kind": {
        "type": "output"
      },
      "parameters": {}
    }
  ],
  "cables": [],
  "output": 0,
  "voice": {
    "envelope": {
      "attack_ms": 5.0,
      "decay_ms": 150.0,
      "sustain": 0.7,
      "release_ms": 250.0
    },
    "velocity_amount": 1.0,
    "gain": 1.0
  },
  "macros": [],
  "quality": "x1",
  "wavetables": []
})";

// A compact one-line document with the minimal patch's required fields;
// `extra` is appended as further root entries.
std::string document(std::string_view extra = {}, std::string_view schema = "27") {
  // Leaves out parameters, macros, quality and wavetables, which the reader fills with defaults,
  // and writes whole numbers such as 5 where the writer gives 5.0. The schema text is inserted
  // unquoted and unchecked, so a test can pass a number that is out of range. An extra entry that
  // repeats a key above produces a duplicate field.
  std::string text =
      "{\"schema_version\": " + std::string(schema) +
      ", \"name\": \"Init\", \"nodes\": [{\"id\": 0, \"kind\": {\"type\": \"output\"}}], "
      "\"cables\": [], \"output\": 0, \"voice\": {\"envelope\": {\"attack_ms\": 5, "
      "\"decay_ms\": 150, \"sustain\": 0.7, \"release_ms\": 250}, "
      "\"velocity_amount\": 1, \"gain\": 1}";
  // Without this test an empty extra would leave a trailing comma and break the JSON.
  if (!extra.empty()) text += ", " + std::string(extra);
  return text + "}";
}

// Replaces the first match only, so the pattern must be specific enough to hit the right place.
// When it is not found the check fails and the text comes back unchanged; otherwise a case could
// pass on a document that was never edited.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Returns "ok" on success, so one string comparison covers both outcomes and a mismatch prints the
// real error.
std::string decode_error(std::string_view text) {
  auto result = decode_patch_json(text);
  if (result) return "ok";
  return fmt_patch_document_error(result.error());
}

Patch decoded(std::string_view text) {
  auto result = decode_patch_json(text);
  // The streamed message is evaluated only when the check fails, so error() is not asked of a good
  // result. After a failure the test goes on with an empty patch.
  EXPECT_TRUE(result) << fmt_patch_document_error(result.error());
  return result ? *result : Patch{};
}

std::string encoded(const Patch& patch) {
  // Encoding can fail too, for example on a number that is not finite. A failure is recorded here
  // and an empty string returned, which the caller's own comparison will then also reject.
  auto text = encode_patch_json(patch);
  EXPECT_TRUE(text) << fmt_patch_document_error(text.error());
  return text ? *text : std::string();
}

TEST(PatchJsonEncode, MinimalPatchHasTheDocumentLayout) {
  // Compares byte for byte, so indentation, key order and number layout are all part of the
  // contract.
  EXPECT_TRUE(veltrane::test::bytes_equal(kMinimalDocument, encoded(minimal_patch())));
}

TEST(PatchJsonDecode, MinimalDocumentReadsBackToThePatch) {
  // The full and the compact text give the same patch, which shows that the fields left out of the
  // compact one read as defaults.
  EXPECT_EQ(decoded(kMinimalDocument), minimal_patch());
  EXPECT_EQ(decoded(document()), minimal_patch());
}

TEST(PatchJsonDecode, EmptyTextIsAnEndOfInputError) {
  // Column 0 means that nothing was read before the text ended.
  EXPECT_EQ(decode_error(""), "modular patch JSON: EOF while parsing a value at line 1 column 0");
}

TEST(PatchJsonDecode, TrailingWhiteSpaceReadsAndAnythingElseIsRefusedWhereItStands) {
  // Space, newline, carriage return and tab are the four white space characters JSON allows, and
  // all of them are accepted after the closing brace.
  EXPECT_EQ(decode_error(std::string(kMinimalDocument) + "\n  \r\t"), "ok");
  // The "x" stands on the closing brace's line, after "} ".
  EXPECT_EQ(decode_error(std::string(kMinimalDocument) + " x"),
            "modular patch JSON: trailing characters at line 28 column 3");
}

TEST(PatchJsonDecode, SizeLimitIsCheckedBeforeParsing) {
  // Exactly 64 MiB: the document padded with trailing spaces still parses.
  std::string text(kMinimalDocument);
  // The limit is inclusive: 67108864 bytes are accepted and 67108865 refused. Trailing spaces
  // reach the size without changing what is parsed.
  text.resize(kMaxPatchDocumentBytes, ' ');
  EXPECT_EQ(decode_error(text), "ok");
  // One byte more is refused although it would parse.
  text.push_back(' ');
  EXPECT_EQ(decode_error(text), "invalid modular patch: document exceeds 64 MiB");
  // A refused text is not even looked at: broken JSON gives the same error.
  std::string broken(kMaxPatchDocumentBytes + 1, '[');
  EXPECT_EQ(decode_error(broken), "invalid modular patch: document exceeds 64 MiB");
}

TEST(PatchJsonEncode, SizeLimitIsCheckedOnTheFinishedText) {
  Patch patch = minimal_patch();
  // The name alone fills the limit; the rest of the document passes it.
  patch.name.assign(kMaxPatchDocumentBytes, 'a');
  auto text = encode_patch_json(patch);
  // Stops the test here if encoding succeeded, since there would be no error to read below.
  ASSERT_FALSE(text);
  EXPECT_EQ(fmt_patch_document_error(text.error()),
            "invalid modular patch: document exceeds 64 MiB");
}

// One document the reader must refuse. The expected text leaves out the leading prefix and the
// position, which are checked separately for each case.
struct MalformedCase {
  const char* name;
  std::string text;
  std::string expected;  // whole display text, or a fragment when `fragment`
  bool fragment = true;
};

std::vector<MalformedCase> malformed_cases() {
  // Lists the 22 root fields in the order the message names them. A new field changes this text
  // and also the element count in the "short array form" case.
  const std::string patch_fields =
      "`schema_version`, `control_precision`, `signal_precision`, `parameter_precision`, "
      "`target_precision`, `mapping_precision`, `name`, `nodes`, `cables`, `modulations`, "
      "`output`, `voice`, `voice_envelope_law`, `play_mode`, `macros`, `quality`, `wavetables`, "
      "`tuning`, `tuning_controls`, `control_memory`, `spectra`, `samples`";
  const std::string base = document();
  // GLIDE is a bare placeholder for a whole JSON value. with_glide() puts an object or an array
  // there, and the rest of the play mode stays valid, so the error must come from the glide.
  const std::string mono =
      R"("play_mode": {"type": "monophonic", "config": {"priority": "last", "legato": true, )"
      R"("velocity": "keep_initial", "glide_application": "always", "glide": GLIDE}})";
  const auto with_glide = [&mono](std::string_view glide) {
    return document(replaced(mono, "GLIDE", glide));
  };
  // Adds the field after the node's kind, inside the same node object. Passing a "parameters"
  // entry works because the compact document has none of its own.
  const auto with_node_field = [&base](std::string_view field) {
    return replaced(base, R"("kind": {"type": "output"})",
                    std::string(R"("kind": {"type": "output"}, )") + std::string(field));
  };
  const auto with_cable = [](std::string_view cable) {
    return replaced(document(), R"("cables": [])", "\"cables\": [" + std::string(cable) + "]");
  };
  // Each entry starts from a good document, so the change is the cause of the error. The voice
  // cases cut from ", \"voice\"" to the end, which also removes the root brace, so "}" is put
  // back. With name and voice both gone, the message names name, the earlier field. An array form
  // is counted without its tag: ["off", 1] has length 1, not 2. Lists of expected names may be cut
  // short here, because a part of the message is enough.
  return {
      {"duplicate key", replaced(base, R"("name")", R"("schema_version": 27, "name")"),
       "duplicate field `schema_version`"},
      {"missing voice", replaced(base, base.substr(base.find(", \"voice\"")), "}"),
       "missing field `voice`"},
      {"missing name and voice",
       replaced(replaced(base, base.substr(base.find(", \"voice\"")), "}"), R"("name": "Init", )",
                ""),
       "missing field `name`"},
      {"unknown key", document(R"("comment": "x")"),
       "unknown field `comment`, expected one of " + patch_fields},
      {"unknown quality", document(R"("quality": "x3")"),
       "unknown variant `x3`, expected one of `x1`, `x2`, `x4`"},
      {"float output", replaced(base, R"("output": 0)", R"("output": 3.0)"),
       "invalid type: floating point `3.0`, expected u32"},
      {"negative output", replaced(base, R"("output": 0)", R"("output": -1)"),
       "invalid value: integer `-1`, expected u32"},
      {"null name", replaced(base, R"("name": "Init")", R"("name": null)"),
       "invalid type: null, expected a string"},
      {"patch as string", "\"patch\"", "invalid type: string \"patch\", expected struct Patch"},
      {"short array form", "[27, \"legacy_f32\"]",
       "invalid length 2, expected struct Patch with 22 elements"},
      {"nesting too deep",
       replaced(
           base, R"({"type": "output"})",
           "{\"type\": \"output\", \"x\": " + std::string(200, '[') + std::string(200, ']') + "}"),
       "recursion limit exceeded"},
      {"unknown sync filter", with_node_field(R"("sync_filter": "linear")"),
       "unknown variant `linear`, expected `triangle` or `cubic`"},
      {"unknown node key", with_node_field(R"("colour": 1)"),
       "unknown field `colour`, expected one of `id`, `kind`, `stochastic_identity`"},
      {"mixed parameter maps", with_node_field(R"("parameters": {"cutoff": 1000, "binary64": {}})"),
       "mixed physical precision maps"},
      {"keys after the binary64 map",
       with_node_field(R"("parameters": {"binary64": {"cutoff": 1000}, "resonance": 0.5})"),
       "mixed or duplicate binary64 map"},
      {"two binary64 maps", with_node_field(R"("parameters": {"binary64": {}, "binary64": {}})"),
       "mixed or duplicate binary64 map"},
      {"duplicate parameter", with_node_field(R"("parameters": {"cutoff": 1, "cutoff": 2})"),
       "duplicate parameter"},
      {"duplicate wide parameter",
       with_node_field(R"("parameters": {"binary64": {"level": 1, "level": 2}})"),
       "duplicate parameter"},
      {"unknown parameter", with_node_field(R"("parameters": {"wobble": 1})"),
       "unknown parameter identity wobble"},
      {"parameters not a map", with_node_field(R"("parameters": [1])"),
       "invalid type: sequence, expected legacy physical map or one binary64 map"},
      {"binary64 map not a map", with_node_field(R"("parameters": {"binary64": 5})"),
       "invalid type: integer `5`, expected unique binary64 physical parameters"},
      {"parameter value null", with_node_field(R"("parameters": {"level": null})"),
       "invalid type: null, expected f32"},
      {"port beyond u8",
       with_cable(R"({"from": {"node": 0, "port": 256}, "to": {"node": 0, "port": 0}, )"
                  R"("scale": 1, "offset": 0})"),
       "invalid value: integer `256`, expected u8"},
      {"cable scale as string",
       with_cable(R"({"from": [0, 0], "to": [0, 0], "scale": "1", "offset": 0})"),
       "invalid type: string \"1\", expected f32"},
      {"cable scale null",
       with_cable(R"({"from": [0, 0], "to": [0, 0], "scale": null, "offset": 0})"),
       "invalid type: null, expected f32"},
      {"cable scale in an array",
       with_cable(R"({"from": [0, 0], "to": [0, 0], "scale": [1], "offset": 0})"),
       "invalid type: sequence, expected f32"},
      {"wide with extra key",
       with_cable(
           R"({"from": [0, 0], "to": [0, 0], "scale": {"binary64": 1, "x": 2}, "offset": 0})"),
       "unknown field `x`, expected `binary64`"},
      {"short cable array", with_cable(R"([[0, 0], [0, 0], 1])"),
       "invalid length 3, expected struct Cable with 4 elements"},
      {"unknown cable key",
       with_cable(R"({"from": [0, 0], "to": [0, 0], "scale": 1, "offset": 0, "gain": 1})"),
       "unknown field `gain`, expected one of `from`, `to`, `scale`, `offset`"},
      {"macro without routes", document(R"("macros": [{"id": 0, "name": "M", "value": 0.5}])"),
       "missing field `routes`"},
      {"voice without gain", replaced(base, R"(, "gain": 1)", ""), "missing field `gain`"},
      {"voice with pan", replaced(base, R"("gain": 1)", R"("gain": 1, "pan": 0)"),
       "unknown field `pan`, expected one of `envelope`, `velocity_amount`, `gain`"},
      {"unknown priority", replaced(with_glide(R"({"type": "off"})"), R"("last")", R"("Lowest")"),
       "unknown variant `Lowest`, expected one of `last`, `highest_key`, `lowest_key`"},
      {"off glide with element", with_glide(R"(["off", 1])"),
       "invalid length 1, expected 0 elements in sequence"},
      {"glide without type", with_glide(R"({"rise_ms": 5})"), "missing field `type`"},
      {"glide with two types", with_glide(R"({"type": "off", "type": "off"})"),
       "duplicate field `type`"},
      {"unknown glide", with_glide(R"({"type": "cubic"})"),
       "unknown variant `cubic`, expected one of `off`, `linear`, `exponential`"},
      {"linear glide missing fall",
       with_glide(R"({"type": "linear", "rise_semitones_per_second": 1})"),
       "missing field `fall_semitones_per_second`"},
      {"tuning controls without fine",
       document(R"("tuning_controls": {"transpose_semitones": 12})"), "missing field `fine_cents`"},
      {"tuning controls array without reference", document(R"("tuning_controls": [0, 0])", "5"),
       "invalid length 2, expected struct TuningControls with 3 elements"},
      {"tuning controls null transpose",
       document(R"("tuning_controls": {"transpose_semitones": null, "fine_cents": 0})"),
       "invalid type: null, expected f32"},
      {"memory linear glide without fall",
       document(R"("control_memory": {"linear_glide": {"rise_semitones_per_second": 24}})", "34"),
       "missing field `fall_semitones_per_second`"},
      {"unknown sample edge",
       document(R"("samples": [{"id": 0, "sample_rate": 48000, "root_frequency": 440, )"
                R"("channels": 1, "pcm": [0], "edge": "wrap"}])"),
       "unknown variant `wrap`, expected `clamp` or `periodic`"},
      {"short sample array", document(R"("samples": [[0, 48000, 440, 1]])"),
       "invalid length 4, expected struct SampleSpec with 7 elements"},
      {"partial with null level",
       document(R"("spectra": [{"id": 0, "frames": [[{"ratio": 1, "level": null, "phase": 0}]]}])"),
       "invalid type: null, expected f32"},
  };
}

TEST(PatchJsonDecode, MalformedDocumentsAreRefusedWithTheReadersText) {
  // Uses checks that do not stop the test, so one run reports every wrong message, each labelled
  // with its case name.
  for (const MalformedCase& c : malformed_cases()) {
    const std::string got = decode_error(c.text);
    EXPECT_THAT(got, StartsWith("modular patch JSON: ")) << c.name;
    EXPECT_THAT(got, HasSubstr(c.expected)) << c.name;
    EXPECT_THAT(got, HasSubstr(" at line ")) << c.name;
  }
}

TEST(PatchJsonDecode, ErrorPositionIsWhereReadingStopped) {
  // The root object closes at line 1 column 225 of the compact document.
  const std::string base = document();
  // A missing field can be reported only once the object closes. The text is a single line and
  // ends with that brace, so the column, counted from 1, equals the text's length.
  const std::string without_voice = replaced(base, base.substr(base.find(", \"voice\"")), "}");
  EXPECT_EQ(decode_error(without_voice),
            fmt::format("modular patch JSON: missing field `voice` at line 1 column {}",
                        without_voice.size()));
}

// One document in a less usual but accepted form, with a check of the patch it reads as.
struct AcceptedCase {
  const char* name;
  std::string text;
  std::function<void(const Patch&)> check;
};

TEST(PatchJsonDecode, AlternativeFormsRead) {
  const std::string base = document();
  // Covers records written as arrays, choices written as one-key objects, and nulls for optional
  // values. A tagged record may give its type last, so its fields cannot be judged before the type
  // is known. The whole number 16777217 is 2^24 + 1, halfway between the binary32 values 16777216
  // and 16777218; the tie goes to the even one, 16777216.
  const AcceptedCase cases[] = {
      {"choice as one-key object", document(R"("control_precision": {"precise": null})"),
       [](const Patch& p) { EXPECT_EQ(p.control_precision, ControlPrecision::Precise); }},
      {"null control memory", document(R"("control_memory": null)"),
       [](const Patch& p) { EXPECT_FALSE(p.control_memory); }},
      {"empty control memory",
       document(R"("control_memory": {"reference_hz": null, "mono": null})", "34"),
       [](const Patch& p) { EXPECT_EQ(p.control_memory, ControlMemory{}); }},
      {"polyphonic ignores config",
       document(R"("play_mode": {"type": "polyphonic", "config": {"x": 1}})"),
       [](const Patch& p) { EXPECT_FALSE(p.play_mode.is_monophonic()); }},
      {"type after the fields",
       document(R"("play_mode": {"config": {"priority": {"lowest_key": {}}, "legato": false, )"
                R"("velocity": {"follow_note": null}, "glide_application": "overlap_only", )"
                R"("glide": ["exponential", 80, 120]}, "type": "monophonic"})"),
       [](const Patch& p) {
         // std::get throws if the patch came out polyphonic, so a wrong play mode fails the test
         // instead of being read as a mono config.
         const auto& mono = std::get<PlayMode::Monophonic>(p.play_mode.mode).config;
         EXPECT_EQ(mono.priority, NotePriority::LowestKey);
         EXPECT_EQ(mono.velocity, LegatoVelocity::FollowNote);
         // The array form puts the tag first and then the fields in order, so 80 and 120 become
         // the two values of the exponential glide.
         EXPECT_EQ(mono.glide, (Glide{Glide::Exponential{80.0f, 120.0f}}));
       }},
      {"off glide ignores other keys",
       document(R"("play_mode": ["monophonic", {"priority": "last", "legato": true, )"
                R"("velocity": "keep_initial", "glide_application": "always", )"
                R"("glide": {"type": "off", "rise_ms": 5}}])"),
       [](const Patch& p) {
         // The stray rise_ms key is dropped and the result equals a default glide. An unknown key
         // beside a type that has no fields is not an error.
         EXPECT_EQ(std::get<PlayMode::Monophonic>(p.play_mode.mode).config.glide, Glide{});
       }},
      {"null stochastic identity",
       replaced(base, R"("id": 0,)", R"("id": 0, "stochastic_identity": null,)"),
       [](const Patch& p) { EXPECT_FALSE(p.nodes[0].stochastic_identity); }},
      {"whole number into binary32", replaced(base, R"("gain": 1)", R"("gain": 16777217)"),
       [](const Patch& p) { EXPECT_EQ(p.voice.gain, 16777216.0f); }},
      {"record as array",
       replaced(
           base,
           R"({"envelope": {"attack_ms": 5, "decay_ms": 150, "sustain": 0.7, "release_ms": 250}, "velocity_amount": 1, "gain": 1})",
           R"([[5, 150, 0.7, 250], 1, 1])"),
       [](const Patch& p) { EXPECT_EQ(p.voice, minimal_patch().voice); }},
      {"binary32 read once from the decimal",
       // 1.00000005960464477539062500001 lies just above the midpoint of
       // 1 and the next binary32 value; rounding through binary64 first
       // would land on the midpoint and then on 1.
       replaced(base, R"("sustain": 0.7)", R"("sustain": 1.00000005960464477539062500001)"),
       [](const Patch& p) { EXPECT_EQ(p.voice.envelope.sustain, std::nextafter(1.0f, 2.0f)); }},
  };
  for (const AcceptedCase& c : cases) {
    // Adds the case name to any failure inside the check, which has no access to it.
    SCOPED_TRACE(c.name);
    auto result = decode_patch_json(c.text);
    // Ends the whole test at the first document that does not read, because the next line needs a
    // patch.
    ASSERT_TRUE(result) << fmt_patch_document_error(result.error());
    c.check(*result);
  }
}

// Reads `text`, writes it back and compares with `expected_text`.
void expect_rewritten(std::string_view text, std::string_view fragment_expected,
                      std::string_view fragment_absent = {}) {
  // Decodes and encodes once, so what is examined is the writer's own layout, not that of the
  // input.
  const std::string written = encoded(decoded(text));
  EXPECT_THAT(written, HasSubstr(std::string(fragment_expected)));
  // An empty string is contained in every string, so without this guard a call that names no
  // absent fragment would always fail.
  if (!fragment_absent.empty()) {
    EXPECT_THAT(written, Not(HasSubstr(std::string(fragment_absent))));
  }
  // Compares patches, not texts, because the input may be compact or use another accepted form
  // while the written text has one fixed layout.
  EXPECT_EQ(decoded(written), decoded(text));
}

TEST(PatchJsonRoundTrip, OmissionRulesAndNumberLayout) {
  const std::string base = document();
  // Old schemas are written back normalised.
  expect_rewritten(document({}, "26"), "\"schema_version\": 27,");
  // Defaults of a node are not written; "parameters" always is.
  expect_rewritten(
      replaced(base, R"("type": "output"})", R"("type": "output"}, "lfo_phase_law": "legacy_f32")"),
      "\"parameters\": {}", "lfo_phase_law");
  // A present stochastic identity of 0 is written; an absent one is not.
  expect_rewritten(replaced(base, R"("id": 0,)", R"("id": 0, "stochastic_identity": 0,)"),
                   "\"stochastic_identity\": 0,");
  // The input has no macros at all, yet the writer emits an empty list for them, while an absent
  // identity leaves no trace.
  expect_rewritten(base, "\"macros\": []", "stochastic_identity");
  // An absent memory stays absent; an empty one is written as {}.
  expect_rewritten(document(R"("control_memory": null)"), "\"wavetables\": []", "control_memory");
  // Schema 34 is the first that may hold a control memory. The null member reads as absent, which
  // leaves a memory that is present but has nothing in it.
  expect_rewritten(document(R"("control_memory": {"mono": null})", "34"), "\"control_memory\": {}");
  // Tuning controls gain their null reference.
  expect_rewritten(
      document(R"("tuning_controls": {"transpose_semitones": 12, "fine_cents": -5})", "5"),
      "\"tuning_controls\": {\n    \"transpose_semitones\": 12.0,\n"
      "    \"fine_cents\": -5.0,\n    \"reference_hz\": null\n  }");
  // A negative zero is not the default and is kept.
  expect_rewritten(
      document(R"("tuning_controls": {"transpose_semitones": 0, "fine_cents": -0.0})", "5"),
      "\"fine_cents\": -0.0,");
  // Equal temperament and zero controls are not written.
  expect_rewritten(document(R"("tuning": {"type": "equal_temperament", "x": 1}, )"
                            R"("tuning_controls": [0, 0, null])"),
                   "\"wavetables\": []", "tuning");
  // Sample edge is always written, reduction only when balanced.
  expect_rewritten(document(R"("samples": [{"id": 0, "sample_rate": 48000, "root_frequency": 440, )"
                            R"("channels": 1, "pcm": [0.1, 16777216, -4]}])"),
                   "\"pcm\": [\n        0.1,\n        16777216.0,\n        -4.0\n      ],\n"
                   "      \"edge\": \"clamp\"\n    }",
                   "reduction");
  // The array gives all seven sample fields by position, with the reduction last. It needs schema
  // 30, the first to allow balanced reduction.
  expect_rewritten(
      document(R"("samples": [[0, 48000, 440, 1, [0], "periodic", "balanced_f64"]])", "30"),
      "\"edge\": \"periodic\",\n      \"reduction\": \"balanced_f64\"");
  // Mapping numbers in both forms.
  expect_rewritten(
      replaced(
          base, R"("cables": [])",
          R"("cables": [{"from": {"node": 0, "port": 1}, "to": {"node": 0, "port": 2}, "scale": 0.1, "offset": -0.0}])"),
      "\"scale\": 0.1,\n      \"offset\": -0.0\n");
  // A wide mapping number is written as an object with the single key binary64, and a narrow one
  // as a bare number. The patch must declare binary64 mapping precision for this form to be
  // accepted. The value 1e-7 also shows that small numbers keep their short exponent form.
  expect_rewritten(
      document(R"("signal_precision": "binary64", "parameter_precision": "binary64", )"
               R"("mapping_precision": "binary64", "macros": [{"id": 9, "name": "Wide", )"
               R"("value": {"binary64": 0.1}, "routes": [{"target": {"node": 0, "parameter": )"
               R"("partial_ratio_03"}, "depth": {"binary64": 1e-7}}]}])",
               "44"),
      "\"value\": {\n        \"binary64\": 0.1\n      },\n      \"routes\": [\n        {\n"
      "          \"target\": {\n            \"node\": 0,\n            \"parameter\": "
      "\"partial_ratio_03\"\n          },\n          \"depth\": {\n            \"binary64\": "
      "1e-7\n          }\n        }\n      ]");
}

TEST(PatchJsonRoundTrip, Binary64ParameterMapKeepsItsPrecisionAndOrder) {
  // The input order is partial_ratio_10, level, partial_ratio_02, deliberately not the stored
  // order. The checks below expect level first, then the ratios by rising index.
  const std::string text = replaced(
      document(R"("control_precision": "precise", "signal_precision": "binary64", )"
               R"("parameter_precision": "binary64", "target_precision": "binary64")",
               "41"),
      R"("type": "output"})",
      R"("type": "output"}, "parameters": {"binary64": {"partial_ratio_10": 2, "level": 0.1, "partial_ratio_02": 3}})");
  const Patch patch = decoded(text);
  const ParameterValues& values = patch.nodes[0].parameters;
  // The domain and size are asserted first, since the lines below read binary64 entries by
  // position.
  ASSERT_EQ(values.domain(), ParameterDomain::Binary64);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values.key_at(0), ParameterId::fixed(ParameterKind::Level));
  // Had the value passed through binary32, it would read about 0.1000000015 and this exact
  // comparison would fail.
  EXPECT_EQ(values.entries64()[0].value, 0.1);
  // Names count from 1 and indices from 0, so partial_ratio_02 is member 1 and partial_ratio_10 is
  // member 9.
  EXPECT_EQ(values.key_at(1), ParameterId::member(ParameterKind::PartialRatio, 1));
  EXPECT_EQ(values.key_at(2), ParameterId::member(ParameterKind::PartialRatio, 9));
  // The written map follows the stored order, not the input order, so the same set of parameters
  // gives the same text.
  EXPECT_THAT(
      encoded(patch),
      HasSubstr("\"parameters\": {\n        \"binary64\": {\n          \"level\": 0.1,\n"
                "          \"partial_ratio_02\": 3.0,\n          \"partial_ratio_10\": 2.0\n"
                "        }\n      }"));
}

TEST(PatchJsonEncode, RefusesWhatWouldNotReadBack) {
  // A binary32 field that read 1e39 holds infinity; written as null it
  // would make an unreadable document.
  const Patch patch = decoded(replaced(document(), R"("gain": 1)", R"("gain": 1e39)"));
  // The largest finite binary32 value is about 3.4e38, so 1e39 overflows on reading. The decoder
  // lets this through and the encoder is the one that refuses it.
  ASSERT_TRUE(std::isinf(patch.voice.gain));
  auto text = encode_patch_json(patch);
  ASSERT_FALSE(text);
  EXPECT_EQ(fmt_patch_document_error(text.error()),
            std::string("modular patch JSON: ") + std::string(kNonFiniteNumberRefused));

  // NaN has no JSON spelling, so this patch is built by hand.
  Patch nan_pcm = minimal_patch(9);
  nan_pcm.samples.push_back({});
  // The bad value comes second, after a good one, so a check of just the first element would miss
  // it.
  nan_pcm.samples[0].pcm = {0.0f, std::numeric_limits<float>::quiet_NaN()};
  EXPECT_FALSE(encode_patch_json(nan_pcm));

  Patch out_of_bound = minimal_patch();
  // Setting the parameter reports nothing here; index 200 is refused when the patch is encoded,
  // because the family is smaller than that.
  parameter_values_set(out_of_bound.nodes[0].parameters,
                       ParameterId::member(ParameterKind::PartialRatio, 200),
                       ParameterValue::binary32(1.0f));
  auto refused = encode_patch_json(out_of_bound);
  ASSERT_FALSE(refused);
  EXPECT_EQ(fmt_patch_document_error(refused.error()),
            "modular patch JSON: indexed parameter exceeds its bound");
}

TEST(PatchJsonDecode, GatesRunOnEveryDecodedDocument) {
  // These messages have no line or column, because the rules apply to the parsed patch and not to
  // a place in the text. A macro value of 1.5 lies outside 0 to 1 and gets the same message as a
  // number in the wrong precision form.
  EXPECT_EQ(
      decode_error(document(R"("macros": [{"id": 0, "name": "M", "value": 1.5, "routes": []}])")),
      "invalid modular patch: mapping scalar precision must match its saved mapping law");
  // Presence alone is enough for the refusal: the memory is empty, yet schema 33 may not have one.
  // A null memory counts as absent and is accepted in old schemas.
  EXPECT_EQ(decode_error(document(R"("control_memory": {})", "33")),
            "invalid modular patch: schema before 34 cannot contain global control memory");
  // 47 is one past the newest supported schema. Old ones are treated differently: 26 is read and
  // written back as 27.
  EXPECT_EQ(decode_error(document({}, "47")), "invalid modular patch: unsupported schema 47");
  EXPECT_EQ(decode_error(
                document(R"("samples": [[0, 48000, 440, 1, [0], "clamp", "balanced_f64"]])", "29")),
            "invalid modular patch: schema before 30 cannot contain balanced sample-reduction "
            "semantics");
  // A legacy patch whose cable scale is written in the binary64 form.
  EXPECT_EQ(
      decode_error(document(
          R"("modulations": [], "macros": [{"id": 1, "name": "M", "value": {"binary64": 0.5}, "routes": []}])")),
      "invalid modular patch: mapping scalar precision must match its saved mapping law");
}

// The readers run on a bare value here, so their messages carry neither the document prefix nor a
// position.
TEST(PrecisionChoiceReaders, AcceptBothFormsAndRefuseOtherNames) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Covers the plain string, the one-key object after leading white space, a name in the wrong
  // case, and a number. Names are matched exactly, so "Binary64" is refused.
  const Case fm_cases[] = {
      {R"("binary64")", "binary64"},
      {R"( {"binary64": null})", "binary64"},
      {R"("original")", "original"},
      {R"("Binary64")", "unknown variant `Binary64`, expected `original` or `binary64`"},
      {"5", "expected value"},
  };
  for (const Case& c : fm_cases) {
    // A reader keeps its place in the text, so each case gets a fresh one.
    json::Reader reader(c.text);
    auto result = read_fm_numerics(reader);
    // Turns the outcome into one string, either the name of the value read or the error message,
    // so good and bad cases share one table.
    const std::string got = result ? (*result == NodeNumerics::Binary64 ? "binary64" : "original")
                                   : result.error().message();
    EXPECT_EQ(got, c.expected) << c.text;
  }
  json::Reader original(R"("original")");
  // "original" is valid for the fm numerics above but not here. The two choices share the name
  // binary64 and differ in the other, so their readers cannot be swapped.
  auto refused = read_target_precision(original);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "unknown variant `original`, expected `legacy_f32` or `binary64`");
}

}  // namespace
}  // namespace veltrane::synth

namespace veltrane::synth {
namespace {

TEST(PatchJsonRecordWriters, ParameterModulationRouteInItsOwnObject) {
  ParameterModulation route;
  route.from = Endpoint{3, 1};
  route.target = ParameterKey{7, ParameterId::fixed(ParameterKind::Cutoff)};
  // The scale and the offset are in different forms on purpose. Each value carries its own form,
  // so the writer gives 0.5 as a bare number and 0.1 as a binary64 object. A whole patch could not
  // mix them, since its gates tie mapping numbers to one precision.
  route.scale = MappingValue::binary32(0.5f);
  route.offset = MappingValue::binary64(0.1);
  std::string out;
  // The writer puts its text into out, which therefore has to outlive it and is read only after
  // the write has succeeded.
  json::Writer writer(out);
  ASSERT_TRUE(write_parameter_modulation_json(route, writer).has_value());
  EXPECT_TRUE(veltrane::test::bytes_equal(
      "{\n  \"from\": {\n    \"node\": 3,\n    \"port\": 1\n  },\n"
      "  \"target\": {\n    \"node\": 7,\n    \"parameter\": \"cutoff\"\n  },\n"
      "  \"scale\": 0.5,\n  \"offset\": {\n    \"binary64\": 0.1\n  }\n}",
      out));
}

}  // namespace
}  // namespace veltrane::synth
