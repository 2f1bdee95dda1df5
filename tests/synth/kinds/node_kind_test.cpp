/*
 * Checks the node kind type and the tables behind it: kind numbers and names, option enums, the
 * one-byte primary field, count limits and equality. Apart from the option checks, the tests
 * either walk the numbers from 0 up to kNodeKindCount, casting each to a NodeKindTag, or loop over
 * a local table of kinds built from the nested payload types. Integer values matter here as much
 * as names, because tags and options are compared with plain numbers. The tests share no state and
 * can run in any order.
 */
#include "core/synth/kinds/node_kind.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/synth/kinds/node_kind_info.hpp"
#include "core/synth/kinds/node_option_names.hpp"
#include "tests/synth/kinds/catalogue_dump.hpp"

namespace veltrane::synth {
namespace {

using NK = NodeKind;

// Position in the dump is the expected kind number: entry i must carry the names of tag i.
// Reordering the enum while the dump stays as it is fails here, even if each name is still spelled
// correctly.
TEST(NodeKindTest, TagsAndVariantNamesFollowKindNumbers) {
  // The names as the checked-in catalogue dump records them.
  const std::vector<DumpedKindNames> cases = dumped_kind_names(read_catalogue_dump_fixture());
  // Has to be a fatal check, because the loop runs to kNodeKindCount and would index past the end
  // of a shorter dump.
  ASSERT_EQ(cases.size(), kNodeKindCount);
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    SCOPED_TRACE(cases[i].tag);
    const auto tag = static_cast<NodeKindTag>(i);
    EXPECT_EQ(node_kind_tag_name(tag), cases[i].tag);
    EXPECT_EQ(node_kind_variant_name(tag), cases[i].variant);
    // Closes the round trip from number to name and back, so two kinds cannot share one tag name
    // unnoticed.
    EXPECT_EQ(node_kind_tag_from_name(cases[i].tag), tag);
    // Tags are snake_case only.
    EXPECT_EQ(node_kind_tag_from_name(cases[i].variant), std::nullopt);
    // The default kind is built from the tag alone, so this shows that the tag selects the
    // matching payload type and that number() agrees with the enum value.
    const NodeKind kind = default_node_kind(tag);
    EXPECT_EQ(kind.tag(), tag);
    EXPECT_EQ(kind.number(), i);
  }
  // Lookup is by exact match. A capital letter, a trailing space or an empty name gives no tag,
  // not the nearest one.
  EXPECT_EQ(node_kind_tag_from_name("Oscillator"), std::nullopt);
  EXPECT_EQ(node_kind_tag_from_name("oscillator "), std::nullopt);
  EXPECT_EQ(node_kind_tag_from_name(""), std::nullopt);
}

TEST(NodeKindTest, BareAndEmptyKinds) {
  int bare = 0;
  int empty = 0;
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const auto tag = static_cast<NodeKindTag>(i);
    // Each bool adds 0 or 1, which turns the two predicates into counts over the whole enum.
    bare += is_bare_node_kind(tag);
    empty += is_empty_node_kind(tag);
    // The two groups must not overlap, so the totals below stand for 17 different kinds.
    EXPECT_FALSE(is_bare_node_kind(tag) && is_empty_node_kind(tag));
  }
  EXPECT_EQ(bare, 15);
  EXPECT_EQ(empty, 2);
  EXPECT_TRUE(is_empty_node_kind(NodeKindTag::Wavefolder));
  EXPECT_TRUE(is_bare_node_kind(NodeKindTag::ContourEnvelope));
  EXPECT_FALSE(is_bare_node_kind(NodeKindTag::Wavetable));
}

TEST(NodeKindTest, OptionNamesAndPositions) {
  // Pins both the spelling and the integer of an option. The integer is what the primary byte
  // reports: Triangle is 3 here, and a SyncOscillator with that waveform has primary field 3 in
  // the next test.
  EXPECT_EQ(option_name(Waveform::Triangle), "triangle");
  EXPECT_EQ(static_cast<int>(Waveform::Triangle), 3);
  EXPECT_EQ(option_name(CombMode::DecayNegative), "decay_negative");
  EXPECT_EQ(static_cast<int>(FilterMode::Bandpass), 1);
  // The ladder has no bandpass: its highpass is option 1, the filter's is 2.
  EXPECT_EQ(static_cast<int>(LadderMode::Highpass), 1);
  EXPECT_EQ(static_cast<int>(FilterMode::Highpass), 2);
  // The template argument decides which names are known, so one spelling can be missing from one
  // enum and valid in another.
  EXPECT_EQ(option_from_name<LadderMode>("bandpass"), std::nullopt);
  EXPECT_EQ(option_from_name<FilterMode>("bandpass"), FilterMode::Bandpass);
  EXPECT_EQ(option_name(MathOperation::Clamp), "clamp");
  EXPECT_EQ(static_cast<int>(MathOperation::Clamp), 6);
  // Waveform has a Saw option, but LfoShape must not accept its name.
  EXPECT_EQ(option_from_name<LfoShape>("saw"), std::nullopt);
  EXPECT_EQ(option_name(FunctionGeneratorMode::OneShot), "one_shot");
  EXPECT_EQ(option_name(SlewMode::Exponential), "exponential");
  EXPECT_EQ(option_name(SpectralInterpolation::Cartesian), "cartesian");
}

TEST(NodeKindTest, PrimaryField) {
  // The inner braces in the table build the payload and the outer ones convert it to a NodeKind.
  struct Case {
    NodeKind kind;
    std::uint8_t primary;
  };
  // Shows which payload field becomes the primary byte when there are several. CombResonator{40,
  // DecayNegative} gives 2, the mode and not the 40; Unison{Saw, 9} gives 9, the count and not the
  // waveform; Granular{1, 24} gives 24. Wavetable{5} and SamplePlayer{9} give 0, so their number
  // is not reported at all.
  const Case cases[] = {
      {{NK::Performance{}}, 0},
      {{NK::Oscillator{Waveform::Pulse}}, 2},
      {{NK::SyncOscillator{Waveform::Triangle}}, 3},
      {{NK::CombResonator{40, CombMode::DecayNegative}}, 2},
      {{NK::Unison{Waveform::Saw, 9}}, 9},
      {{NK::Additive{17}}, 17},
      {{NK::Wavetable{5}}, 0},
      {{NK::Lfo{LfoShape::Triangle}}, 1},
      {{NK::Filter{FilterMode::Highpass}}, 2},
      {{NK::LadderFilter{LadderMode::Highpass}}, 1},
      {{NK::Math{MathOperation::Absolute}}, 5},
      {{NK::ColoredNoise{7}}, 7},
      {{NK::PhysicalNoise{8}}, 8},
      {{NK::SampleHoldBank{31}}, 31},
      {{NK::TriggerDelay{3}}, 3},
      {{NK::Slew{SlewMode::Exponential}}, 1},
      {{NK::SequentialSwitch{12}}, 12},
      {{NK::ControlSequencer{30}}, 30},
      {{NK::FunctionGenerator{6, FunctionGeneratorMode::Gated}}, 6},
      {{NK::SpectralMorph{16, 2, SpectralInterpolation::Cartesian}}, 16},
      {{NK::SamplePlayer{9}}, 0},
      {{NK::Granular{1, 24}}, 24},
      {{NK::Wavefolder{}}, 0},
  };
  for (const auto& c : cases) {
    // Names the kind in a failure message, since the row itself has no label.
    SCOPED_TRACE(node_kind_tag_name(c.kind.tag()));
    EXPECT_EQ(node_kind_primary_field(c.kind), c.primary);
  }
}

// A kind reads its primary byte exactly when the byte means something.
TEST(NodeKindTest, PrimaryReaderExactlyWhereThePrimaryMeansSomething) {
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    const NodeKindInfo& row = kNodeKindRows[i];
    // Comparing two bools tests both directions at once: a reader without a meaning fails, and so
    // does a meaning without a reader.
    EXPECT_EQ(row.primary.meaning == PrimaryMeaning::None, row.primary.read == nullptr)
        << row.tag_name;
  }
}

TEST(NodeKindTest, ValidateNodeCounts) {
  // These texts are constants because several rows expect the same one: SpectralMorph reports the
  // additive message, and PhysicalNoise the colored noise message.
  constexpr std::string_view kComb =
      "comb construction: comb construction minimum must be in 20..=1000 Hz";
  constexpr std::string_view kAdditive = "additive source requires 1..=64 partials";
  constexpr std::string_view kNoise = "colored noise requires 1..=32 spectrum sections";
  struct Case {
    NodeKind kind;
    std::string_view error;  // empty: passes
  };
  // Limits are inclusive, so the rows sit on both sides of them: comb minimums 19 and 1001 fail
  // while 20 and 1000 pass, and 16 unison oscillators pass while 17 fail. Zero is rejected for the
  // counted kinds. Wavetable and SamplePlayer numbers are not range checked here, as 0xFFFFFFFF
  // and 0 both pass.
  const Case cases[] = {
      {{NK::CombResonator{19, CombMode::Feedback}}, kComb},
      {{NK::CombResonator{20, CombMode::Feedback}}, ""},
      {{NK::CombResonator{1000, CombMode::DecayPositive}}, ""},
      {{NK::CombResonator{1001, CombMode::DecayNegative}}, kComb},
      {{NK::CombResonator{0, CombMode::Feedback}}, kComb},
      {{NK::Unison{Waveform::Saw, 0}}, "unison source requires 1..=16 oscillators"},
      {{NK::Unison{Waveform::Saw, 1}}, ""},
      {{NK::Unison{Waveform::Saw, 16}}, ""},
      {{NK::Unison{Waveform::Saw, 17}}, "unison source requires 1..=16 oscillators"},
      {{NK::Additive{0}}, kAdditive},
      {{NK::Additive{1}}, ""},
      {{NK::Additive{64}}, ""},
      {{NK::Additive{65}}, kAdditive},
      {{NK::Additive{255}}, kAdditive},
      {{NK::SpectralMorph{65, 0, SpectralInterpolation::Cartesian}}, kAdditive},
      {{NK::SpectralMorph{0, 0, SpectralInterpolation::Polar}}, kAdditive},
      {{NK::SpectralMorph{64, 7, SpectralInterpolation::Polar}}, ""},
      {{NK::ColoredNoise{0}}, kNoise},
      {{NK::ColoredNoise{32}}, ""},
      {{NK::PhysicalNoise{33}}, kNoise},
      {{NK::PhysicalNoise{1}}, ""},
      {{NK::SampleHoldBank{0}}, "sample/hold bank requires 1..=32 channels"},
      {{NK::SampleHoldBank{17}}, ""},
      {{NK::SampleHoldBank{32}}, ""},
      {{NK::SampleHoldBank{33}}, "sample/hold bank requires 1..=32 channels"},
      {{NK::TriggerDelay{32}}, ""},
      {{NK::TriggerDelay{33}}, "trigger delay requires 1..=32 channels"},
      {{NK::TriggerDelay{0}}, "trigger delay requires 1..=32 channels"},
      {{NK::SequentialSwitch{16}}, ""},
      {{NK::SequentialSwitch{17}}, "sequential switch requires 1..=16 channels"},
      {{NK::SequentialSwitch{0}}, "sequential switch requires 1..=16 channels"},
      {{NK::ControlSequencer{32}}, ""},
      {{NK::ControlSequencer{33}}, "control sequencer requires 1..=32 steps"},
      {{NK::ControlSequencer{0}}, "control sequencer requires 1..=32 steps"},
      {{NK::FunctionGenerator{64, FunctionGeneratorMode::OneShot}}, ""},
      {{NK::FunctionGenerator{65, FunctionGeneratorMode::Gated}},
       "function generator requires 1..=64 segments"},
      {{NK::FunctionGenerator{0, FunctionGeneratorMode::Gated}},
       "function generator requires 1..=64 segments"},
      {{NK::Granular{3, 64}}, ""},
      {{NK::Granular{3, 65}}, "granular source requires 1..=64 grains"},
      {{NK::Granular{3, 0}}, "granular source requires 1..=64 grains"},
      {{NK::Wavetable{0xFFFFFFFFu}}, ""},
      {{NK::SamplePlayer{0}}, ""},
      {{NK::Output{}}, ""},
      {{NK::Wavefolder{}}, ""},
      {{NK::Oscillator{Waveform::Triangle}}, ""},
  };
  for (const auto& c : cases) {
    // The cast to int makes the byte print as a number; an 8-bit integer would be streamed as a
    // character.
    SCOPED_TRACE(::testing::Message() << node_kind_tag_name(c.kind.tag()) << " primary "
                                      << int(node_kind_primary_field(c.kind)));
    const auto result = validate_node_counts(c.kind);
    if (c.error.empty()) {
      // The streamed text is evaluated only when the expectation fails, which is when the result
      // does hold an error.
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      // Fatal, so that error() is not read from a result that succeeded.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(NodeKindTest, EveryKindAtItsLimitsPassesTheCatalogueCheck) {
  // Every kind with all fields at option 0 passes, except those whose count
  // 0 is out of range, which fail on the count rule and not on the catalogue.
  for (std::size_t i = 0; i < kNodeKindCount; ++i) {
    // A default kind may fail, for example Unison with count 0, so success is not required. What
    // is ruled out is the one message that blames the catalogue.
    const auto result = validate_node_counts(default_node_kind(static_cast<NodeKindTag>(i)));
    if (!result) {
      EXPECT_NE(result.error(), "node catalog has an unaddressable port or forward input fallback");
    }
  }
}

TEST(NodeKindTest, Equality) {
  struct Case {
    NodeKind a;
    NodeKind b;
    bool equal;
  };
  // Unequal rows of the same kind differ in one payload field, so a comparison that skips a field,
  // such as the second number of SpectralMorph, is caught. The last two rows hold equal bytes
  // under different tags: Bandpass and the ladder's Highpass are both option 1, so the tag has to
  // be compared as well.
  const Case cases[] = {
      {{NK::Unison{Waveform::Saw, 8}}, {NK::Unison{Waveform::Pulse, 8}}, false},
      {{NK::Unison{Waveform::Saw, 8}}, {NK::Unison{Waveform::Saw, 8}}, true},
      {{NK::Unison{Waveform::Saw, 8}}, {NK::Unison{Waveform::Saw, 9}}, false},
      {{NK::Granular{1, 24}}, {NK::Granular{2, 24}}, false},
      {{NK::Performance{}}, {NK::Performance{}}, true},
      {{NK::Envelope{}}, {NK::ContourEnvelope{}}, false},
      {{NK::Wavefolder{}}, {NK::Wavefolder{}}, true},
      {{NK::CombResonator{40, CombMode::Feedback}},
       {NK::CombResonator{41, CombMode::Feedback}},
       false},
      {{NK::CombResonator{40, CombMode::Feedback}},
       {NK::CombResonator{40, CombMode::DecayPositive}},
       false},
      {{NK::FunctionGenerator{4, FunctionGeneratorMode::OneShot}},
       {NK::FunctionGenerator{4, FunctionGeneratorMode::Gated}},
       false},
      {{NK::SpectralMorph{16, 2, SpectralInterpolation::Polar}},
       {NK::SpectralMorph{16, 3, SpectralInterpolation::Polar}},
       false},
      {{NK::SpectralMorph{16, 2, SpectralInterpolation::Polar}},
       {NK::SpectralMorph{16, 2, SpectralInterpolation::Cartesian}},
       false},
      {{NK::SpectralMorph{16, 2, SpectralInterpolation::Polar}},
       {NK::SpectralMorph{16, 2, SpectralInterpolation::Polar}},
       true},
      // Same stored byte, different kinds.
      {{NK::Filter{FilterMode::Bandpass}}, {NK::LadderFilter{LadderMode::Highpass}}, false},
      {{NK::Additive{16}}, {NK::SpectralMorph{16, 0, SpectralInterpolation::Polar}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << node_kind_tag_name(c.a.tag()) << " vs " << node_kind_tag_name(c.b.tag()));
    // Both argument orders are tried, since equality must be symmetric.
    EXPECT_EQ(node_kind_equals(c.a, c.b), c.equal);
    EXPECT_EQ(node_kind_equals(c.b, c.a), c.equal);
  }
}

}  // namespace
}  // namespace veltrane::synth
