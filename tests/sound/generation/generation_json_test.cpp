/*
 * Checks the JSON form of generation intents, creation requests, interpretations and recipes, and
 * then how source_slot_kind maps a family's slots to synth nodes. Sample records from the builders
 * go through write, read and write again, while literal texts fix the key order, the layout and
 * the treatment of absent fields. Reading is strict, so unknown, duplicate and missing fields are
 * refused, and writing can fail too. The slot test reuses one intent and changes it step by step,
 * so the order of its statements matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/sound/generation/creation.hpp"
#include "core/sound/generation/generation_intent.hpp"

namespace veltrane::sound {
namespace {

using synth::ParameterId;
using synth::ParameterKind;

// Leaves the envelope times, physical and sources unset, which makes it the base for checking how
// absent fields are written and read.
GenerationIntent json_test_minimal_intent() {
  GenerationIntent intent;
  intent.role = SoundRole::Bass;
  intent.family = SynthesisFamily::Subtractive;
  intent.brightness = 0.5f;
  intent.warmth = 0.25f;
  intent.motion = 0.1f;
  intent.metallic = 0.0f;
  intent.width = 0.1f;
  intent.partials = 64;
  return intent;
}

// Fills the optional parts that the minimal intent leaves out, so a round trip also passes through
// the nested physical and sources objects.
GenerationIntent json_test_full_intent() {
  GenerationIntent intent = json_test_minimal_intent();
  intent.role = SoundRole::Texture;
  intent.family = SynthesisFamily::Resonant;
  intent.attack_ms = 12.5f;
  intent.release_ms = 900.0f;
  PhysicalIntent physical;
  physical.envelope = {300.0f, 0.6f};
  // These values are matched to fields by position, so reordering the struct's members would
  // silently change what each number sets.
  physical.filter = {900.0f, 0.3f, 6.0f, 0.5f, 0.4f, 12.0f, -3.0f, 0.25f};
  physical.motion_hz = 2.0f;
  physical.tuning = {440.25, -3.0f, 12.5f};
  intent.physical = physical;
  intent.sources = {
      {SourceSlot::Primary, std::nullopt, {{ParameterId::fixed(ParameterKind::Damping), 0.01f}}},
      {SourceSlot::Secondary,
       std::nullopt,
       {{ParameterId::fixed(ParameterKind::Level), 0.5f},
        {ParameterId::fixed(ParameterKind::HighCutoff), 12000.0f}}},
  };
  return intent;
}

// With interpreted false the interpretation stays empty, which must come out as a missing key and
// not as null.
CreationRequest json_test_request(bool interpreted) {
  CreationRequest request;
  request.version = 14;
  request.prompt = "a warm evolving pad";
  // This is 2^64 - 1, the largest 64-bit unsigned value. A reader or writer that went through
  // double would round it to 2^64 and lose the seed.
  request.seed = 18446744073709551615ull;
  request.candidates = 8;
  request.sample_rate = 48000;
  request.quality = synth::RenderQuality::X4;
  if (interpreted) {
    Interpretation interpretation;
    interpretation.version = 4;
    interpretation.provider = "studio";
    // The embedded quotes make the writer escape them and the reader restore them.
    interpretation.model = "rules \"1\"";
    // Hashes the prompt already stored in the request, so the prompt has to be assigned before
    // this point.
    interpretation.prompt_sha256 = digest::to_hex(digest::sha256(request.prompt));
    interpretation.response_sha256 = std::string(64, '0');
    interpretation.brief = json_test_full_intent();
    request.interpretation = interpretation;
  }
  return request;
}

// Absence is written in two ways: an unset attack_ms still appears as null, whereas unset physical
// fields and an empty controls list are left out entirely.
TEST(GenerationIntentJson, WritesTheDocumentedKeysAndLayout) {
  GenerationIntent intent = json_test_minimal_intent();
  intent.role = SoundRole::Pad;
  intent.family = SynthesisFamily::Spectral;
  intent.release_ms = 900.0f;
  intent.partials = 8;
  intent.physical = PhysicalIntent{};
  intent.physical->motion_hz = 2.0f;
  intent.sources = {{SourceSlot::Secondary, ClassicWaveform::Triangle, {}}};
  // The floats must appear in short form: 0.1f as 0.1, not as the longer digits it gets when
  // widened to double, and zero as 0.0 so that it stays visibly a float.
  const std::string expected = R"({
  "role": "pad",
  "family": "spectral",
  "brightness": 0.5,
  "warmth": 0.25,
  "motion": 0.1,
  "metallic": 0.0,
  "width": 0.1,
  "attack_ms": null,
  "release_ms": 900.0,
  "partials": 8,
  "physical": {
    "motion_hz": 2.0
  },
  "sources": [
    {
      "slot": "secondary",
      "waveform": "triangle"
    }
  ]
})";
  EXPECT_EQ(write_generation_intent(intent), expected);
  // The compact form keeps the same key order without whitespace, and drops physical and sources
  // because this intent has neither.
  EXPECT_EQ(write_generation_intent(json_test_minimal_intent(), {.compact = true}),
            R"({"role":"bass","family":"subtractive","brightness":0.5,"warmth":0.25,)"
            R"("motion":0.1,"metallic":0.0,"width":0.1,"attack_ms":null,"release_ms":null,)"
            R"("partials":64})");
}

// Writes, reads and writes again: the value and the bytes come back, and
// every proper prefix of the text is refused.
template <class Record, class Write, class Read>
void expect_round_trip(const Record& record, Write write, Read read, const char* name) {
  for (const bool compact : {false, true}) {
    const auto text = write(record, json::WriterOptions{.compact = compact});
    // A failed ASSERT returns from this helper only, so the caller still goes on to its other
    // records.
    ASSERT_TRUE(text.has_value()) << name;
    const auto back = read(*text);
    ASSERT_TRUE(back.has_value()) << name << ": " << back.error().text();
    EXPECT_EQ(*back, record) << name;
    EXPECT_EQ(write(*back, json::WriterOptions{.compact = compact}), text) << name;
    // Covers lengths from 0 to size - 1. This relies on the closing brace being the last byte:
    // with a trailing newline, the prefix without it would still be a complete document and be
    // reported here.
    for (std::size_t length = 0; length < text->size(); ++length) {
      if (!read(text->substr(0, length)).has_value()) continue;
      ADD_FAILURE() << name << " read a truncation of " << length << " bytes";
      // One report is enough for each layout, so the scan stops at the first prefix that reads
      // successfully.
      break;
    }
  }
}

TEST(GenerationJson, RoundTripsEveryRecord) {
  expect_round_trip(json_test_minimal_intent(), write_generation_intent, read_generation_intent,
                    "minimal intent");
  expect_round_trip(json_test_full_intent(), write_generation_intent, read_generation_intent,
                    "full intent");
  expect_round_trip(json_test_request(false), write_creation_request, read_creation_request,
                    "request");
  expect_round_trip(json_test_request(true), write_creation_request, read_creation_request,
                    "interpreted request");
  // The dereference is valid because passing true fills the interpretation, and the temporary
  // request lives until the call has finished.
  expect_round_trip(*json_test_request(true).interpretation, write_interpretation,
                    read_interpretation, "interpretation");
  expect_round_trip(CreationRecipe{json_test_request(true), 7}, write_creation_recipe,
                    read_creation_recipe, "recipe");
}

TEST(GenerationJson, ReadsAbsenceAndRefusesStrangers) {
  const std::string minimal =
      R"({"role":"bass","family":"subtractive","brightness":0.5,"warmth":0.25,"motion":0.1,)"
      R"("metallic":0.0,"width":0.1,"partials":64})";
  // The text has no attack_ms or release_ms, so a missing key must read the same as the null the
  // writer produces. An explicit null interpretation likewise equals an absent one in the request
  // below.
  EXPECT_EQ(read_generation_intent(minimal), json_test_minimal_intent());
  EXPECT_EQ(read_creation_request(
                R"({"version":14,"prompt":"a warm evolving pad","seed":18446744073709551615,)"
                R"("candidates":8,"sample_rate":48000,"quality":"x4","interpretation":null})"),
            json_test_request(false));
  const auto written = write_creation_request(json_test_request(false), {.compact = true});
  EXPECT_EQ(*written, R"({"version":14,"prompt":"a warm evolving pad","seed":18446744073709551615,)"
                      R"("candidates":8,"sample_rate":48000,"quality":"x4"})");

  struct Refusal {
    std::string text;
    std::string error;
  };
  // Variant names are case-sensitive, so "FM" is refused where "fm" is read. Leaving out partials
  // is an error, unlike leaving out the envelope times. In the last row the fault sits deep inside
  // a control, and its message still reaches the caller.
  const Refusal refusals[] = {
      {R"({"role":"bass","family":"FM","brightness":0.5,"warmth":0.25,"motion":0.1,)"
       R"("metallic":0.0,"width":0.1,"partials":64})",
       "unknown variant `FM`"},
      {R"({"role":"bass","family":"fm","brightness":0.5,"warmth":0.25,"motion":0.1,)"
       R"("metallic":0.0,"width":0.1,"partials":64,"seed":3})",
       "unknown field `seed`"},
      {R"({"role":"bass","role":"pad","family":"fm","brightness":0.5,"warmth":0.25,)"
       R"("motion":0.1,"metallic":0.0,"width":0.1,"partials":64})",
       "duplicate field `role`"},
      {R"({"role":"bass","family":"fm","brightness":0.5,"warmth":0.25,"motion":0.1,)"
       R"("metallic":0.0,"width":0.1})",
       "missing field `partials`"},
      {R"({"role":"bass","family":"fm","brightness":0.5,"warmth":0.25,"motion":0.1,)"
       R"("metallic":0.0,"width":0.1,"partials":64,"sources":[{"slot":"primary","controls":)"
       R"([{"parameter":"partial_ratio_65","value":1}]}]})",
       "unknown parameter identity partial_ratio_65"},
  };
  for (const Refusal& refusal : refusals) {
    const auto read = read_generation_intent(refusal.text);
    ASSERT_FALSE(read.has_value()) << refusal.text;
    // rfind with position 0 returns 0 only when the message starts with the expected text, so
    // anything that follows it is allowed.
    EXPECT_EQ(read.error().message().rfind(refusal.error, 0), 0u) << read.error().text();
  }
}

// The identity can be built with index 64, and it is the writer that refuses it. Callers therefore
// have to check the result of writing before using the text.
TEST(GenerationJson, RefusesAnIndexBeyondItsFamilyWhenWriting) {
  GenerationIntent intent = json_test_minimal_intent();
  intent.sources = {{SourceSlot::Primary,
                     std::nullopt,
                     {{ParameterId::member(ParameterKind::PartialRatio, 64), 1.0f}}}};
  const auto written = write_generation_intent(intent);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "indexed parameter exceeds its bound");
}

TEST(SourceSlotKind, ResolvesEachFamilysSlots) {
  GenerationIntent intent = json_test_minimal_intent();
  // Captures the intent by reference, so each call sees the changes made since the last one. An
  // empty string stands for success.
  const auto message = [&](std::uint8_t slot) {
    const auto kind = source_slot_kind(intent, slot);
    return kind ? std::string() : kind.error();
  };
  // Slot arguments count from 0 but messages count from 1, so slot 2 is reported as source 3.
  EXPECT_EQ(message(2), "Subtractive has no source 3");
  for (const auto family : {SynthesisFamily::Unison, SynthesisFamily::Additive,
                            SynthesisFamily::Spectral, SynthesisFamily::Noise}) {
    intent.family = family;
    EXPECT_EQ(message(1), std::string(synthesis_family_display_name(family)) + " has no source 2");
  }
  intent.family = SynthesisFamily::Subtractive;
  // With no source entry the second Subtractive slot falls back to Pulse; the Triangle choice
  // added next replaces it.
  EXPECT_EQ(source_slot_kind(intent, 1)->payload,
            synth::NodeKind::Payload(synth::NodeKind::Oscillator{synth::Waveform::Pulse}));
  intent.sources = {{SourceSlot::Secondary, ClassicWaveform::Triangle, {}}};
  EXPECT_EQ(source_slot_kind(intent, 1)->payload,
            synth::NodeKind::Payload(synth::NodeKind::Oscillator{synth::Waveform::Triangle}));
  intent.family = SynthesisFamily::Unison;
  intent.sources = {{SourceSlot::Primary, ClassicWaveform::Sine, {}}};
  EXPECT_EQ(source_slot_kind(intent, 0)->payload,
            synth::NodeKind::Payload(synth::NodeKind::Unison{synth::Waveform::Sine, 8}));
  intent.family = SynthesisFamily::Fm;
  EXPECT_EQ(message(0), "Fm source 1 does not support classic waveform selection");
  // Removes the Sine choice that made the Fm check fail, so it does not carry over into the
  // families tested next.
  intent.sources.clear();
  intent.family = SynthesisFamily::Spectral;
  // The partial count is passed into the node, so 5 must show up as the first SpectralMorph value.
  intent.partials = 5;
  EXPECT_EQ(source_slot_kind(intent, 0)->payload,
            synth::NodeKind::Payload(
                synth::NodeKind::SpectralMorph{5, 1, synth::SpectralInterpolation::Polar}));
  intent.family = SynthesisFamily::Resonant;
  intent.metallic = 0.5f;
  EXPECT_EQ(
      source_slot_kind(intent, 0)->payload,
      synth::NodeKind::Payload(synth::NodeKind::CombResonator{20, synth::CombMode::DecayNegative}));
  // The switch between the two comb modes is at 0.5 inclusive: 0.5 gives DecayNegative and 0.4999
  // gives DecayPositive.
  intent.metallic = 0.4999f;
  EXPECT_EQ(
      source_slot_kind(intent, 0)->payload,
      synth::NodeKind::Payload(synth::NodeKind::CombResonator{20, synth::CombMode::DecayPositive}));
  // Resonant does have a third slot, and only its node type is checked here, not its settings.
  EXPECT_EQ(source_slot_kind(intent, 2)->tag(), synth::NodeKindTag::ContourEnvelope);
}

}  // namespace
}  // namespace veltrane::sound
