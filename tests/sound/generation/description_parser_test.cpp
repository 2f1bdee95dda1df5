/*
 * Feeds English and Chinese sound descriptions to parse_sound_description and checks the resulting
 * GenerationIntent or the exact refusal text. One table compares whole intents, built as role and
 * family defaults plus a few changed fields. A second table, for physical terms and numbered
 * sources, checks only acceptance or the message, and a separate test looks at where such values
 * land. The last tests call the validators directly to pin down rate-dependent bounds and the
 * order of checks. Messages are compared in full, so rewording one in the parser breaks a test
 * here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/sound/generation/description.hpp"

namespace veltrane::sound {
namespace {

// The intent a description gives when it sets only role and family: the
// documented defaults for everything else.
GenerationIntent parsed_defaults(SoundRole role, SynthesisFamily family) {
  // Fields not assigned below, such as the envelope times, physical and sources, keep the type's
  // own initial values, so a parsed intent must leave them untouched too or the whole-value
  // comparison fails.
  GenerationIntent intent;
  intent.role = role;
  intent.family = family;
  intent.brightness = 0.5f;
  intent.warmth = 0.5f;
  // Pad and Texture start with motion 0.5 and the other roles with 0.1. Bass is the narrow
  // exception for width, and Bell the bright exception for metallic.
  const bool spacious = role == SoundRole::Pad || role == SoundRole::Texture;
  intent.motion = spacious ? 0.5f : 0.1f;
  intent.width = role == SoundRole::Bass ? 0.1f : 0.5f;
  intent.metallic = role == SoundRole::Bell ? 0.75f : 0.1f;
  intent.partials = 64;
  return intent;
}

// Joins count copies with single spaces and gives an empty string for a count of zero. 129 copies
// of "pad" take 129 * 3 + 128 = 515 bytes, far below the 2048-byte limit, so that row reaches the
// term limit and not the text rule.
std::string repeated(std::string_view word, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += word;
  }
  return text;
}

// One row of the table. A set intent means the description must be accepted with exactly that
// value; an empty one means it must be refused with message. On accepted rows message is not
// compared.
struct ParsedCase {
  std::string description;
  std::optional<GenerationIntent> intent;
  std::string message;
};

// Takes the intent by value, so the change applies to a copy that is then returned. The plain
// function pointer accepts the generic lambdas in the table only because they capture nothing.
GenerationIntent with(GenerationIntent intent, void (*change)(GenerationIntent&)) {
  change(intent);
  return intent;
}

// Compares complete intents, so a descriptor that disturbs an unrelated field is caught as well.
// The family depends on more than the role: "pad" gives Unison but "evolving pad" and "glassy pad"
// give Spectral, and "bass" gives Subtractive but "glassy bass" gives Fm.
TEST(ParseSoundDescription, GivesTheIntentOrTheExactRefusal) {
  using R = SoundRole;
  using F = SynthesisFamily;
  const std::string kTextRule =
      "Description must contain 1..2048 UTF-8 bytes without control characters";
  // The bytes C2 85 are valid UTF-8 for the control character U+0085, so that row shows the
  // control check covers more than ASCII. A tab is let through as a separator: "pad\tbass" fails
  // on its two roles, not on the text rule. Repeating a role is harmless, even across languages,
  // while two different roles conflict.
  const ParsedCase cases[] = {
      // Text checks before anything is read.
      {"", std::nullopt, kTextRule},
      {std::string(2049, 'a'), std::nullopt, kTextRule},
      {"pad \x07", std::nullopt, kTextRule},
      {"pad \xC2\x85", std::nullopt, kTextRule},
      {"pad\tbass", std::nullopt, "Conflicting role descriptors"},
      // Capitals are lower-cased; defaults fill the rest.
      {"WARM PAD", with(parsed_defaults(R::Pad, F::Unison), [](auto& i) { i.warmth = 0.85f; }), ""},
      {"evolving pad",
       with(parsed_defaults(R::Pad, F::Spectral), [](auto& i) { i.motion = 0.85f; }), ""},
      {"static pad", with(parsed_defaults(R::Pad, F::Unison), [](auto& i) { i.motion = 0.0f; }),
       ""},
      {"bell", parsed_defaults(R::Bell, F::Fm), ""},
      {"organic bell", with(parsed_defaults(R::Bell, F::Fm), [](auto& i) { i.metallic = 0.0f; }),
       ""},
      {"glassy pad",
       with(parsed_defaults(R::Pad, F::Spectral), [](auto& i) { i.metallic = 0.85f; }), ""},
      {"glassy bass subtractive", std::nullopt,
       "Metallic/organic descriptors require FM, additive, spectral or resonant synthesis"},
      {"glassy bass", with(parsed_defaults(R::Bass, F::Fm), [](auto& i) { i.metallic = 0.85f; }),
       ""},
      {"bass", parsed_defaults(R::Bass, F::Subtractive), ""},
      {"lead", parsed_defaults(R::Lead, F::Unison), ""},
      {"texture", parsed_defaults(R::Texture, F::Spectral), ""},
      {"pluck resonant", parsed_defaults(R::Pluck, F::Resonant), ""},
      // Partial counts.
      {"bass partials=8", std::nullopt, "Partial count requires additive or spectral synthesis"},
      {"bass additive partials=8",
       with(parsed_defaults(R::Bass, F::Additive), [](auto& i) { i.partials = 8; }), ""},
      {"metallic pad partials=1", std::nullopt,
       "Metallic additive/spectral sounds require at least two partials"},
      {"organic pad partials=1",
       with(parsed_defaults(R::Pad, F::Spectral),
            [](auto& i) {
              // A single partial is accepted here because "organic" sets metallic to 0. The same
              // count with "metallic" is refused, since that needs at least two partials.
              i.metallic = 0.0f;
              i.partials = 1;
            }),
       ""},
      {"pad partials=0", std::nullopt, "Partials must be within 1..64"},
      {"pad partials=65", std::nullopt, "Partials must be within 1..64"},
      {"pad partials=-1", std::nullopt, "Partials must be an integer within 1..64"},
      {"pad partials=x", std::nullopt, "Partials must be an integer within 1..64"},
      {"pad partials=256", std::nullopt, "Partials must be an integer within 1..64"},
      {"pad spectral partials=+2",
       with(parsed_defaults(R::Pad, F::Spectral), [](auto& i) { i.partials = 2; }), ""},
      {"pad spectral 分音=3 partials=4", std::nullopt, "Conflicting partial count descriptors"},
      // Conflicts and repeats.
      {"bass lead", std::nullopt, "Conflicting role descriptors"},
      {"bass bass 低音", parsed_defaults(R::Bass, F::Subtractive), ""},
      {"warm cold pad", std::nullopt, "Conflicting warmth descriptors"},
      {"fm additive bell", std::nullopt, "Conflicting synthesis family descriptors"},
      {"moving evolving pad",
       with(parsed_defaults(R::Pad, F::Spectral), [](auto& i) { i.motion = 0.85f; }), ""},
      {"slow fast pad", std::nullopt, "Conflicting attack descriptors"},
      // Envelope times.
      {"pad attack=20", std::nullopt, "Attack and release require an explicit ms unit"},
      {"pad attack=20ms",
       with(parsed_defaults(R::Pad, F::Unison), [](auto& i) { i.attack_ms = 20.0f; }), ""},
      {"pad attack=0.4ms", std::nullopt, "attack must be within 0.5..20000 ms"},
      {"pad release=nanms", std::nullopt, "release must be within 2..30000 ms"},
      {"pad release=xms", std::nullopt, "Envelope time must be a finite number in ms"},
      {"fast pad attack=1ms",
       with(parsed_defaults(R::Pad, F::Unison), [](auto& i) { i.attack_ms = 1.0f; }), ""},
      {"slow pad attack=1ms", std::nullopt, "Conflicting envelope time descriptors"},
      {"pad 起音=15ms 释音=900ms",
       with(parsed_defaults(R::Pad, F::Unison),
            [](auto& i) {
              // Explicit times replace the unset defaults and need the ms unit attached. A number
              // may accompany an agreeing word, as in "fast pad attack=1ms", which keeps 1.0, but
              // "slow" with 1ms conflicts. "nanms" gets the range message and "xms" the number
              // message, so the range check has to catch NaN, for which both "below" and "above"
              // comparisons are false.
              i.attack_ms = 15.0f;
              i.release_ms = 900.0f;
            }),
       ""},
      // Words and the rest.
      {"pad 2", std::nullopt, "Unsupported description near 2"},
      {"pad Buzzy", std::nullopt, "Unsupported descriptor buzzy"},
      {"pad 好", std::nullopt, "Unsupported description near 好"},
      {"warm wide", std::nullopt, "Choose one role: bass, lead, pad, pluck, bell or texture"},
      {"pad,warm;wide-bright.dark", std::nullopt, "Conflicting brightness descriptors"},
      {"pad,warm;wide",
       with(parsed_defaults(R::Pad, F::Unison),
            [](auto& i) {
              // Commas and semicolons separate terms just as spaces do. In the row before, the
              // hyphen and the dot must also split words, otherwise "bright" and "dark" would not
              // be seen as a conflict.
              i.warmth = 0.85f;
              i.width = 0.85f;
            }),
       ""},
      {"请生成一个温暖的铺底音色",
       with(parsed_defaults(R::Pad, F::Unison), [](auto& i) { i.warmth = 0.85f; }), ""},
      {"宽广，明亮。主音",
       with(parsed_defaults(R::Lead, F::Unison),
            [](auto& i) {
              // Full-width punctuation separates terms too. The preceding row has no separators at
              // all, yet the filler around the warmth and pad words is accepted and leaves no
              // trace in the intent.
              i.width = 0.85f;
              i.brightness = 0.85f;
            }),
       ""},
      {repeated("pad", 128), parsed_defaults(R::Pad, F::Unison), ""},
      {repeated("pad", 129), std::nullopt, "Description exceeds 128 terms"},
  };
  // EXPECT checks let the loop carry on after a mismatch, and the streamed description tells which
  // row failed.
  for (const ParsedCase& c : cases) {
    const auto parsed = parse_sound_description(c.description);
    if (c.intent) {
      EXPECT_EQ(parsed, *c.intent) << c.description << ": " << (parsed ? "" : parsed.error());
    } else {
      // Comparing with tl::unexpected fails both when the text differs and when the description
      // was accepted.
      EXPECT_EQ(parsed, tl::unexpected(c.message)) << c.description;
    }
  }
}

// Accepted rows prove only that parsing succeeds; the values themselves are checked in
// PlacesPhysicalAndSourceValues.
TEST(ParseSoundDescription, ReadsPhysicalTermsAndSourceSettings) {
  struct Case {
    std::string description;
    std::string message;  // empty: accepted
  };
  // Repeats are treated differently by kind: decay=300ms given twice is accepted and 300 against
  // 301 conflicts, but a source control or waveform given twice is refused even with equal values.
  // Units must touch the number, so "900 hz" fails like "900". The cutoff pair must be strictly
  // ordered, so 100 and 100 is refused. Messages repeat the key as it was typed, including the
  // Chinese one.
  const Case cases[] = {
      {"pad cutoff=900hz", ""},
      {"pad 截止=900hz", ""},
      {"pad cutoff=900", "cutoff= requires hz"},
      {"pad cutoff=900 hz", "cutoff= requires hz"},
      {"pad 截止=900", "截止= requires hz"},
      {"pad cutoff=abchz", "Invalid cutoff= number"},
      {"pad decay=300ms decay=300ms", ""},
      {"pad decay=300ms decay=301ms", "Conflicting decay= values"},
      {"pad cutoff=10hz", "Explicit cutoff must be finite within 20..20000"},
      {"pad cutoff=infhz", "Explicit cutoff must be finite within 20..20000"},
      {"pad transpose=97st",
       "master controls require finite transpose +/-96, fine +/-1200 cents and valid reference Hz"},
      {"pad reference=0hz",
       "master controls require finite transpose +/-96, fine +/-1200 cents and valid reference Hz"},
      {"bass source2.waveform=triangle", ""},
      {"bass source2.waveform=triangle source2.waveform=triangle",
       "Duplicate source waveform assignment"},
      {"bass source2.waveform=square", "Unknown classic source waveform"},
      {"bass source1.level", "Source settings require a control=value assignment"},
      {"bass source1.loudness=1", "Unknown source control loudness"},
      {"bass source3.level=1", "Subtractive has no source 3"},
      {"bass fm source1.waveform=saw", "Fm source 1 does not support classic waveform selection"},
      {"bass source1.level=0.3 source1.level=0.3", "Duplicate source control level"},
      {"bass source1.level=9", "Source 1 level must be finite within 0..4"},
      {"bass source1.retrigger=0.5", "Source 1 retrigger must be finite within 0..1 and integral"},
      {"noise bass source1.high_cutoff=100", "Source high_cutoff requires an explicit Hz unit"},
      {"noise bass source1.high_cutoff=100hz", ""},
      {"noise bass source1.low_cutoff=100hz source1.high_cutoff=100hz",
       "Source 1 low_cutoff (100) must precede high_cutoff (100)"},
      {"bass source1.morph_position=0.5", "Unavailable source control morph_position"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_sound_description(c.description);
    if (c.message.empty()) {
      EXPECT_TRUE(parsed.has_value()) << c.description << ": " << parsed.error();
    } else {
      // ASSERT stops the test here because error() may only be read when no value is held.
      ASSERT_FALSE(parsed.has_value()) << c.description;
      EXPECT_EQ(parsed.error(), c.message) << c.description;
    }
  }
}

TEST(ParseSoundDescription, PlacesPhysicalAndSourceValues) {
  const auto parsed = parse_sound_description(
      "bass cutoff=900hz transpose=-3st reference=440.5hz 源2.波形=三角 source1.level=0.25 "
      "motion=2hz");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  ASSERT_TRUE(parsed->physical.has_value());
  // Exact comparison works because 900, -3, 440.5, 2 and 0.25 all have exact binary
  // representations.
  EXPECT_EQ(parsed->physical->filter.cutoff_hz, 900.0f);
  EXPECT_EQ(parsed->physical->tuning.transpose_semitones, -3.0f);
  EXPECT_EQ(parsed->physical->tuning.reference_hz, 440.5);
  // With a Hz value, motion lands in the physical part as a rate.
  EXPECT_EQ(parsed->physical->motion_hz, 2.0f);
  ASSERT_EQ(parsed->sources.size(), 2u);
  // Slot order, whatever the description's order.
  EXPECT_EQ(parsed->sources[0].slot, SourceSlot::Primary);
  ASSERT_EQ(parsed->sources[0].controls.size(), 1u);
  EXPECT_EQ(parsed->sources[0].controls[0].value, 0.25f);
  EXPECT_EQ(parsed->sources[1].slot, SourceSlot::Secondary);
  EXPECT_EQ(parsed->sources[1].waveform, ClassicWaveform::Triangle);
  // Source 2 was given only a waveform, which is stored in its own field and adds no control
  // entry.
  EXPECT_TRUE(parsed->sources[1].controls.empty());
}

// The boolean decides whether the sample rate narrows the upper bounds. Without it the rate is
// ignored, which is why 0 can be passed below. At 48000 the 20000 Hz cutoff still passes, while at
// 4000 the source ceiling drops to 3600.
TEST(ValidateSourceIntents, LowersHzBoundsOnlyWhenRateAware) {
  auto parsed = parse_sound_description("noise bass source1.high_cutoff=20000hz");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_TRUE(validate_source_intents(*parsed, false, 48000).has_value());
  EXPECT_TRUE(validate_source_intents(*parsed, true, 48000).has_value());
  const auto at_low_rate = validate_source_intents(*parsed, true, 4000);
  ASSERT_FALSE(at_low_rate.has_value());
  EXPECT_EQ(at_low_rate.error(), "Source 1 high_cutoff must be finite within 1..3600");

  PhysicalIntent physical;
  physical.filter.cutoff_hz = 21601.0f;
  EXPECT_EQ(validate_physical_intent(physical, false, 0).error(),
            "Explicit cutoff must be finite within 20..20000");
  // 3601 lies within the fixed 20..20000 range but one above the 3600 ceiling that applies at a
  // rate of 8000, so only the flag and rate change the outcome.
  physical.filter.cutoff_hz = 3601.0f;
  EXPECT_TRUE(validate_physical_intent(physical, false, 0).has_value());
  EXPECT_EQ(validate_physical_intent(physical, true, 8000).error(),
            "Explicit cutoff must be finite within 20..3600");
}

TEST(ValidateSourceIntents, RefusesTooManySlots) {
  GenerationIntent intent = parsed_defaults(SoundRole::Bell, SynthesisFamily::Fm);
  // The slots come out as 0, 1, 2, 0. The fourth entry is both one too many and a duplicate, and
  // the expected message shows that the size check runs first.
  for (int i = 0; i < 4; ++i) {
    intent.sources.push_back({static_cast<SourceSlot>(i % 3),
                              std::nullopt,
                              {{synth::ParameterId::fixed(synth::ParameterKind::Level), 1.0f}}});
  }
  EXPECT_EQ(validate_source_intents(intent, false, 0).error(),
            "Source intent exceeds its bounded slots or controls");
  // Cutting down to two entries gets past the size check, so the repeated Primary slot is now what
  // gets reported.
  intent.sources.resize(2);
  intent.sources[1].slot = SourceSlot::Primary;
  EXPECT_EQ(validate_source_intents(intent, false, 0).error(), "Duplicate source intent slot");
  intent.sources.resize(1);
  // The remaining entry has neither a waveform nor a control, and such an empty entry is refused
  // instead of being ignored.
  intent.sources[0].controls.clear();
  EXPECT_EQ(validate_source_intents(intent, false, 0).error(),
            "Source intent needs an explicit setting");
}

}  // namespace
}  // namespace veltrane::sound
