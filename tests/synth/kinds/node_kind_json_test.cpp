/*
 * Checks the JSON form of node kinds in both directions: the exact bytes written, and what the
 * reader accepts or reports. The round-trip tests write a kind, read the text back and compare the
 * two kinds. The reading tests are tables of input and outcome, passed row by row to one checker
 * that expects either a kind or an exact error message. Objects, payload values and arrays have a
 * table each, and the last tests cover dropped keys and error positions. Messages are compared as
 * whole strings, so rewording one in the reader means changing it here too.
 */
#include "core/synth/kinds/node_kind_json.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/bytes.hpp"

namespace veltrane::synth {
namespace {

using NK = NodeKind;

// The tail of the reader's unknown-tag message, in kind-number order. A new or renamed kind has to
// be entered here at its place, or both the object and the array case for an unknown tag fail.
constexpr std::string_view kAllTags =
    "`performance`, `oscillator`, `sync_oscillator`, `multi_wave_oscillator`, `wavefolder`, "
    "`comb_resonator`, `unison`, `fm_operator`, `additive`, `wavetable`, `lfo`, `envelope`, "
    "`filter`, `state_variable_filter`, `ladder_filter`, `filter_bank`, `mixer`, `vca`, `math`, "
    "`noise`, `colored_noise`, `physical_noise`, `sample_hold`, `sample_hold_bank`, "
    "`trigger_delay`, `slew`, `step_sequencer`, `musical_clock`, `sequential_switch`, "
    "`control_sequencer`, `unit_delay`, `constant`, `output`, `contour_envelope`, "
    "`function_generator`, `spectral_morph`, `sample_player`, `granular`";

// The document layout of a flat object whose values are given as JSON text.
std::string layout(const std::vector<std::pair<std::string_view, std::string_view>>& entries) {
  // Values are pasted in as they are, so a string value must bring its own quotes. One entry of
  // type and "mixer" gives an opening brace, a line indented by two spaces and a closing brace on
  // its own line, with no line break after it.
  std::string out = "{";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The comma is put before every entry but the first, so none trails the last one.
    out += fmt::format("{}\n  \"{}\": {}", i == 0 ? "" : ",", entries[i].first, entries[i].second);
  }
  return out + "\n}";
}

// A kind and the fields its JSON must hold, in the order they must be written. The views point at
// string literals, which live as long as the program.
struct WrittenCase {
  NodeKind kind;
  std::vector<std::pair<std::string_view, std::string_view>> entries;
};

// One case per kind, in kind-number order, with payloads off their zero values.
const std::vector<WrittenCase>& written_cases() {
  // Built on the first call and then shared, so the returned reference stays valid. The wavetable
  // bank is the largest u32, which would come out as -1 if it were written as a signed 32-bit
  // number.
  static const std::vector<WrittenCase> cases = {
      {{NK::Performance{}}, {{"type", "\"performance\""}}},
      {{NK::Oscillator{Waveform::Saw}}, {{"type", "\"oscillator\""}, {"waveform", "\"saw\""}}},
      {{NK::SyncOscillator{Waveform::Triangle}},
       {{"type", "\"sync_oscillator\""}, {"waveform", "\"triangle\""}}},
      {{NK::MultiWaveOscillator{}}, {{"type", "\"multi_wave_oscillator\""}}},
      {{NK::Wavefolder{}}, {{"type", "\"wavefolder\""}}},
      {{NK::CombResonator{40, CombMode::DecayPositive}},
       {{"type", "\"comb_resonator\""},
        {"minimum_frequency_hz", "40"},
        {"mode", "\"decay_positive\""}}},
      {{NK::Unison{Waveform::Pulse, 16}},
       {{"type", "\"unison\""}, {"waveform", "\"pulse\""}, {"oscillators", "16"}}},
      {{NK::FmOperator{}}, {{"type", "\"fm_operator\""}}},
      {{NK::Additive{64}}, {{"type", "\"additive\""}, {"partials", "64"}}},
      {{NK::Wavetable{4294967295u}}, {{"type", "\"wavetable\""}, {"bank", "4294967295"}}},
      {{NK::Lfo{LfoShape::Triangle}}, {{"type", "\"lfo\""}, {"shape", "\"triangle\""}}},
      {{NK::Envelope{}}, {{"type", "\"envelope\""}}},
      {{NK::Filter{FilterMode::Highpass}}, {{"type", "\"filter\""}, {"mode", "\"highpass\""}}},
      {{NK::StateVariableFilter{}}, {{"type", "\"state_variable_filter\""}}},
      {{NK::LadderFilter{LadderMode::Highpass}},
       {{"type", "\"ladder_filter\""}, {"mode", "\"highpass\""}}},
      {{NK::FilterBank{}}, {{"type", "\"filter_bank\""}}},
      {{NK::Mixer{}}, {{"type", "\"mixer\""}}},
      {{NK::Vca{}}, {{"type", "\"vca\""}}},
      {{NK::Math{MathOperation::Clamp}}, {{"type", "\"math\""}, {"operation", "\"clamp\""}}},
      {{NK::Noise{}}, {{"type", "\"noise\""}}},
      {{NK::ColoredNoise{32}}, {{"type", "\"colored_noise\""}, {"sections", "32"}}},
      {{NK::PhysicalNoise{1}}, {{"type", "\"physical_noise\""}, {"sections", "1"}}},
      {{NK::SampleHold{}}, {{"type", "\"sample_hold\""}}},
      {{NK::SampleHoldBank{17}}, {{"type", "\"sample_hold_bank\""}, {"channels", "17"}}},
      {{NK::TriggerDelay{3}}, {{"type", "\"trigger_delay\""}, {"channels", "3"}}},
      {{NK::Slew{SlewMode::Exponential}}, {{"type", "\"slew\""}, {"mode", "\"exponential\""}}},
      {{NK::StepSequencer{}}, {{"type", "\"step_sequencer\""}}},
      {{NK::MusicalClock{}}, {{"type", "\"musical_clock\""}}},
      {{NK::SequentialSwitch{16}}, {{"type", "\"sequential_switch\""}, {"channels", "16"}}},
      {{NK::ControlSequencer{255}}, {{"type", "\"control_sequencer\""}, {"steps", "255"}}},
      {{NK::UnitDelay{}}, {{"type", "\"unit_delay\""}}},
      {{NK::Constant{}}, {{"type", "\"constant\""}}},
      {{NK::Output{}}, {{"type", "\"output\""}}},
      {{NK::ContourEnvelope{}}, {{"type", "\"contour_envelope\""}}},
      {{NK::FunctionGenerator{8, FunctionGeneratorMode::OneShot}},
       {{"type", "\"function_generator\""}, {"segments", "8"}, {"mode", "\"one_shot\""}}},
      {{NK::SpectralMorph{16, 2, SpectralInterpolation::Polar}},
       {{"type", "\"spectral_morph\""},
        {"partials", "16"},
        {"bank", "2"},
        {"interpolation", "\"polar\""}}},
      {{NK::SamplePlayer{7}}, {{"type", "\"sample_player\""}, {"sample", "7"}}},
      {{NK::Granular{0, 24}}, {{"type", "\"granular\""}, {"sample", "0"}, {"grains", "24"}}},
  };
  return cases;
}

TEST(NodeKindJsonTest, EveryKindWritesItsFieldsAfterTheTypeAndReadsBack) {
  // Comes before the loop because the loop indexes the cases by kind number. A kind added without
  // a case here stops the test at this line.
  ASSERT_EQ(written_cases().size(), kNodeKindCount);
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const auto& c = written_cases()[i];
    // Ties the position in the table to the kind number, so two swapped cases fail here and not as
    // a puzzling layout difference.
    ASSERT_EQ(c.kind.number(), i);
    SCOPED_TRACE(node_kind_tag_name(c.kind.tag()));
    const std::string text = write_node_kind_json(c.kind);
    // Compares bytes, so field order, indentation and number format are all pinned, not just the
    // meaning of the JSON.
    EXPECT_TRUE(veltrane::test::bytes_equal(layout(c.entries), text));
    const auto read = read_node_kind_json(text);
    // Must be fatal, since the next line dereferences the result.
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_TRUE(node_kind_equals(*read, c.kind));
  }
}

// Covers the option values that the one-case-per-kind table leaves out. It checks only that the
// text reads back to the same kind; the option names themselves are pinned by the literal JSON in
// the other tests.
TEST(NodeKindJsonTest, EveryOptionRoundTrips) {
  std::vector<NodeKind> kinds;
  for (const auto w : {Waveform::Sine, Waveform::Saw, Waveform::Pulse, Waveform::Triangle}) {
    kinds.push_back({NK::Oscillator{w}});
    kinds.push_back({NK::Unison{w, 2}});
  }
  for (const auto m : {CombMode::Feedback, CombMode::DecayPositive, CombMode::DecayNegative}) {
    // 65535 is the top of the u16 range, so the round trip also shows that the frequency is not
    // narrowed.
    kinds.push_back({NK::CombResonator{65535, m}});
  }
  for (const auto m : {FilterMode::Lowpass, FilterMode::Bandpass, FilterMode::Highpass}) {
    kinds.push_back({NK::Filter{m}});
  }
  // Relies on the operations being numbered 0 to 6 without gaps, matching the seven names in the
  // reader's message for an unknown operation. An eighth operation needs this bound raised, or it
  // goes untested.
  for (int op = 0; op < 7; ++op) kinds.push_back({NK::Math{static_cast<MathOperation>(op)}});
  // The two-way options from here on are the halves missing from the written cases: lowpass here
  // against highpass there, sine against triangle, linear against exponential, gated against
  // one-shot, cartesian against polar.
  kinds.push_back({NK::LadderFilter{LadderMode::Lowpass}});
  kinds.push_back({NK::Lfo{LfoShape::Sine}});
  kinds.push_back({NK::Slew{SlewMode::Linear}});
  // Zero segments must survive as well: reading and writing carry the count through and do not
  // judge it.
  kinds.push_back({NK::FunctionGenerator{0, FunctionGeneratorMode::Gated}});
  kinds.push_back({NK::SpectralMorph{0, 0, SpectralInterpolation::Cartesian}});
  for (const auto& kind : kinds) {
    const std::string text = write_node_kind_json(kind);
    // Puts the JSON text in a failure's output, which is what tells the kinds of this loop apart.
    SCOPED_TRACE(text);
    const auto read = read_node_kind_json(text);
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_TRUE(node_kind_equals(*read, kind));
  }
}

// One input and its outcome. A set kind means the read must succeed, and the error string is then
// ignored; an empty kind means the read must fail with exactly that message.
struct ReadCase {
  std::string_view text;
  std::optional<NodeKind> kind;  // read result, or...
  std::string error;             // ...the error message without its position
};

// A failed ASSERT returns from this function only, so the caller's loop still runs the remaining
// rows. The trace names the input, since every row fails on the same few lines.
void check(const ReadCase& c) {
  SCOPED_TRACE(c.text);
  const auto read = read_node_kind_json(c.text);
  if (c.kind) {
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_TRUE(node_kind_equals(*read, *c.kind)) << write_node_kind_json(*read);
  } else {
    // On an unexpected success the message shows what was read, written back as JSON.
    ASSERT_FALSE(read.has_value()) << write_node_kind_json(*read);
    EXPECT_EQ(read.error().message(), c.error);
    // Only the presence of a position is checked here; exact lines and columns are left to the
    // last test, which keeps the tables free of column numbers.
    EXPECT_TRUE(read.error().position().has_value());
  }
}

// The tag may stand anywhere among the keys, and fields may come in any order. Of several missing
// fields the first in the kind's own order is reported: a spectral morph with only its
// interpolation names `partials`, and once that is given, `bank`.
TEST(NodeKindJsonTest, ObjectForm) {
  const std::string unknown_tag =
      fmt::format("unknown variant `Oscillator`, expected one of {}", kAllTags);
  // Kinds without fields differ on extra keys: wavefolder rejects `mode`, while mixer and envelope
  // skip unknown keys, even one holding a nested array. The wording follows the number of choices:
  // a single name stands alone, two are joined by "or", three or more follow "one of". Names are
  // case-sensitive, so `Oscillator` is an unknown variant.
  const ReadCase cases[] = {
      {R"({"waveform": "triangle", "type": "oscillator"})", NK{NK::Oscillator{Waveform::Triangle}},
       ""},
      {R"({"type": "oscillator"})", {}, "missing field `waveform`"},
      {R"({"type": "oscillator", "waveform": "square"})",
       {},
       "unknown variant `square`, expected one of `sine`, `saw`, `pulse`, `triangle`"},
      {R"({"type": "oscillator", "waveform": "sine", "gain": 1})",
       {},
       "unknown field `gain`, expected `waveform`"},
      {R"({"type": "Oscillator", "waveform": "sine"})", {}, unknown_tag},
      {R"({"type": "wavefolder", "mode": "lowpass"})",
       {},
       "unknown field `mode`, there are no fields"},
      {R"({"type": "wavefolder"})", NK{NK::Wavefolder{}}, ""},
      {R"({"type": "mixer", "mode": "lowpass"})", NK{NK::Mixer{}}, ""},
      {R"({"mode": [1, {"x": null}], "type": "envelope", "gain": 3.5})", NK{NK::Envelope{}}, ""},
      {R"({"type": "ladder_filter", "mode": "bandpass"})",
       {},
       "unknown variant `bandpass`, expected `lowpass` or `highpass`"},
      {R"({"type": "filter", "mode": "bandpass"})", NK{NK::Filter{FilterMode::Bandpass}}, ""},
      {R"({"type": "lfo", "shape": "saw"})",
       {},
       "unknown variant `saw`, expected `sine` or `triangle`"},
      {R"({"type": "comb_resonator", "mode": "feedback", "minimum_frequency_hz": 40, "x": 1})",
       {},
       "unknown field `x`, expected `minimum_frequency_hz` or `mode`"},
      {R"({"type": "spectral_morph", "bank": 1, "partials": 2, "interpolation": "polar", "y": 0})",
       {},
       "unknown field `y`, expected one of `partials`, `bank`, `interpolation`"},
      {R"({"type": "unison", "waveform": "saw", "oscillators": 8, "waveform": "saw"})",
       {},
       "duplicate field `waveform`"},
      {R"({"type": "unison"})", {}, "missing field `waveform`"},
      {R"({"type": "unison", "oscillators": 8})", {}, "missing field `waveform`"},
      {R"({"type": "spectral_morph", "interpolation": "polar"})", {}, "missing field `partials`"},
      {R"({"type": "spectral_morph", "partials": 16, "interpolation": "polar"})",
       {},
       "missing field `bank`"},
      {R"({"type": "granular", "grains": 24, "sample": 3})", NK{NK::Granular{3, 24}}, ""},
      // The tag itself.
      {R"({"mode": "x"})", {}, "missing field `type`"},
      {R"({})", {}, "missing field `type`"},
      {R"({"type": "mixer", "type": "mixer"})", {}, "duplicate field `type`"},
      {R"({"type": 3})", {}, "invalid type: integer `3`, expected variant identifier"},
      {R"({"type": null})", {}, "invalid type: null, expected variant identifier"},
      {R"({"type": ["mixer"]})", {}, "invalid type: sequence, expected variant identifier"},
      // Not an object or array.
      {R"("oscillator")",
       {},
       "invalid type: string \"oscillator\", expected internally tagged enum NodeKind"},
      {"5", {}, "invalid type: integer `5`, expected internally tagged enum NodeKind"},
      {"null", {}, "invalid type: null, expected internally tagged enum NodeKind"},
      {"true", {}, "invalid type: boolean `true`, expected internally tagged enum NodeKind"},
  };
  for (const auto& c : cases) check(c);
}

// Separates two failures: an integer outside the field's width is an invalid value, while anything
// that is not an integer is an invalid type. So 256 for a u8 is the first, and 3.0 is the second
// although it is a whole number.
TEST(NodeKindJsonTest, PayloadValues) {
  // The limits are tried from both sides where they matter: 255 and 256 for u8, 4294967295 and
  // 4294967296 for u32. Zero partials are accepted, as the reader checks the width and not whether
  // a count makes sense. For options, an object with no key and one with two keys give the same
  // message, and a non-empty object as the inner value is refused as a map.
  const ReadCase cases[] = {
      {R"({"type": "additive", "partials": 0})", NK{NK::Additive{0}}, ""},
      {R"({"type": "additive", "partials": 255})", NK{NK::Additive{255}}, ""},
      {R"({"type": "additive", "partials": 256})", {}, "invalid value: integer `256`, expected u8"},
      {R"({"type": "additive", "partials": -1})", {}, "invalid value: integer `-1`, expected u8"},
      {R"({"type": "additive", "partials": 3.0})",
       {},
       "invalid type: floating point `3.0`, expected u8"},
      {R"({"type": "additive", "partials": null})", {}, "invalid type: null, expected u8"},
      {R"({"type": "additive", "partials": "3"})", {}, "invalid type: string \"3\", expected u8"},
      {R"({"type": "comb_resonator", "minimum_frequency_hz": 65535, "mode": "feedback"})",
       NK{NK::CombResonator{65535, CombMode::Feedback}}, ""},
      {R"({"type": "comb_resonator", "minimum_frequency_hz": 70000, "mode": "feedback"})",
       {},
       "invalid value: integer `70000`, expected u16"},
      {R"({"type": "wavetable", "bank": 4294967295})", NK{NK::Wavetable{4294967295u}}, ""},
      {R"({"type": "wavetable", "bank": 4294967296})",
       {},
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"type": "sample_player", "sample": true})",
       {},
       "invalid type: boolean `true`, expected u32"},
      // Options: a string, or a one-key object whose value is null or {}.
      {R"({"type": "oscillator", "waveform": {"pulse": null}})",
       NK{NK::Oscillator{Waveform::Pulse}}, ""},
      {R"({"type": "oscillator", "waveform": {"pulse": {}}})", NK{NK::Oscillator{Waveform::Pulse}},
       ""},
      {R"({"type": "oscillator", "waveform": {}})",
       {},
       "invalid value: map, expected map with a single key"},
      {R"({"type": "oscillator", "waveform": {"sine": null, "saw": null}})",
       {},
       "invalid value: map, expected map with a single key"},
      {R"({"type": "oscillator", "waveform": 2})",
       {},
       "invalid type: integer `2`, expected string or map"},
      {R"({"type": "oscillator", "waveform": null})",
       {},
       "invalid type: null, expected string or map"},
      {R"({"type": "oscillator", "waveform": ["saw"]})",
       {},
       "invalid type: sequence, expected string or map"},
      {R"({"type": "oscillator", "waveform": {"pulse": 1}})",
       {},
       "invalid type: integer `1`, expected unit"},
      {R"({"type": "oscillator", "waveform": {"pulse": {"a": null}}})",
       {},
       "invalid type: map, expected unit"},
      {R"({"type": "oscillator", "waveform": {"square": null}})",
       {},
       "unknown variant `square`, expected one of `sine`, `saw`, `pulse`, `triangle`"},
      {R"({"type": "function_generator", "segments": 4, "mode": "gated"})",
       NK{NK::FunctionGenerator{4, FunctionGeneratorMode::Gated}}, ""},
      {R"({"type": "function_generator", "segments": 4, "mode": "oneshot"})",
       {},
       "unknown variant `oneshot`, expected `one_shot` or `gated`"},
      {R"({"type": "math", "operation": "divide"})",
       {},
       "unknown variant `divide`, expected one of `add`, `subtract`, `multiply`, `minimum`, "
       "`maximum`, `absolute`, `clamp`"},
      {R"({"type": "comb_resonator", "minimum_frequency_hz": 40, "mode": "decay"})",
       {},
       "unknown variant `decay`, expected one of `feedback`, `decay_positive`, `decay_negative`"},
      {R"({"type": "slew", "mode": "Linear"})",
       {},
       "unknown variant `Linear`, expected `linear` or `exponential`"},
      {R"({"type": "spectral_morph", "partials": 1, "bank": 0, "interpolation": "linear"})",
       {},
       "unknown variant `linear`, expected `polar` or `cartesian`"},
  };
  for (const auto& c : cases) check(c);
}

// The tag comes first and the payload follows by position, in the same order in which the object
// form is written. An option may still use its one-key object form inside the array.
TEST(NodeKindJsonTest, ArrayForm) {
  // Lengths in the messages leave out the tag: `comb_resonator` with 40 alone is length 1 of 2,
  // and with three values length 3. Too few elements name the struct variant, too many speak of
  // the sequence. Envelope accepts no extra element here, although its object form ignores extra
  // keys. An empty array counts as a missing `type`, not as a wrong length.
  const ReadCase cases[] = {
      {R"(["comb_resonator", 40, "feedback"])", NK{NK::CombResonator{40, CombMode::Feedback}}, ""},
      {R"(["oscillator", "sine"])", NK{NK::Oscillator{Waveform::Sine}}, ""},
      {R"(["performance"])", NK{NK::Performance{}}, ""},
      {R"(["wavefolder"])", NK{NK::Wavefolder{}}, ""},
      {R"(["spectral_morph", 16, 2, {"cartesian": null}])",
       NK{NK::SpectralMorph{16, 2, SpectralInterpolation::Cartesian}}, ""},
      {R"(["comb_resonator", 40])",
       {},
       "invalid length 1, expected struct variant NodeKind::CombResonator with 2 elements"},
      {R"(["comb_resonator"])",
       {},
       "invalid length 0, expected struct variant NodeKind::CombResonator with 2 elements"},
      {R"(["oscillator"])",
       {},
       "invalid length 0, expected struct variant NodeKind::Oscillator with 1 element"},
      {R"(["spectral_morph", 16])",
       {},
       "invalid length 1, expected struct variant NodeKind::SpectralMorph with 3 elements"},
      {R"(["comb_resonator", 40, "feedback", 1])",
       {},
       "invalid length 3, expected 2 elements in sequence"},
      {R"(["oscillator", "sine", "saw"])", {}, "invalid length 2, expected 1 element in sequence"},
      {R"(["envelope", 1])", {}, "invalid length 1, expected 0 elements in sequence"},
      {R"(["wavefolder", "lowpass"])", {}, "invalid length 1, expected 0 elements in sequence"},
      {R"(["comb_resonator", 40.5, "feedback"])",
       {},
       "invalid type: floating point `40.5`, expected u16"},
      {"[]", {}, "missing field `type`"},
      {"[3]", {}, "invalid type: integer `3`, expected variant identifier"},
      {R"(["Envelope"])",
       {},
       fmt::format("unknown variant `Envelope`, expected one of {}", kAllTags)},
  };
  for (const auto& c : cases) check(c);
}

// The skipped key is not kept anywhere in the kind, so reading and writing such a document back
// loses it and leaves the type alone.
TEST(NodeKindJsonTest, BareKindsDropIgnoredKeysWhenWrittenBack) {
  const auto read = read_node_kind_json(R"({"type": "envelope", "mode": "x"})");
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_TRUE(
      veltrane::test::bytes_equal("{\n  \"type\": \"envelope\"\n}", write_node_kind_json(*read)));
}

TEST(NodeKindJsonTest, ErrorsCarryThePlaceWhereReadingStopped) {
  // A tagged record is gathered whole before its variant is decoded, so its
  // payload errors stand after the object.
  const auto missing = read_node_kind_json(R"({"type": "oscillator"})");
  // The value's error is read below, which is valid only when the read failed.
  ASSERT_FALSE(missing.has_value());
  // Column 22 is the closing brace, counting from 1: the text is 22 characters long, and the
  // missing field is known only once the object has ended.
  EXPECT_EQ(missing.error().text(), "missing field `waveform` at line 1 column 22");
  const auto trailing = read_node_kind_json(R"({"type": "mixer"} x)");
  ASSERT_FALSE(trailing.has_value());
  // The mixer itself ends at column 17. The space at 18 is allowed after the document, so the
  // error points at the `x` in column 19, even though the object before it was valid.
  EXPECT_EQ(trailing.error().text(), "trailing characters at line 1 column 19");
}

}  // namespace
}  // namespace veltrane::synth
