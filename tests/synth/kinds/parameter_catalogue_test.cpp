/*
 * Tests the lists of parameter descriptors that belong to each node kind, and the clamp and
 * position functions that work on one descriptor. A kind tag and its primary byte select a list, a
 * parameter id is turned into an index in that list, and the descriptor found there supplies the
 * bounds, unit and scale for clamping a value or mapping it to a position from 0 to 1 and back.
 * Some tests pin hand-written numbers, while others sweep the lists to check rules that must hold
 * throughout. Descriptors are read in place, and tests that need different bounds change a local
 * copy.
 */
#include "core/synth/kinds/parameter_catalogue.hpp"

#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/synth/kinds/node_kind.hpp"
#include "tests/support/allocation_counter.hpp"

namespace veltrane::synth {
namespace {

using K = ParameterKind;
using T = NodeKindTag;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The name must be a known parameter name, because the lookup result is dereferenced without a
// check.
ParameterId id(std::string_view name) { return *parameter_from_name(name); }

// Returns a reference into the catalogue's own list, not a copy. Callers must ask for a parameter
// that the selected list contains.
const ParameterDescriptor& entry(NodeKindTag tag, std::uint8_t primary, std::string_view name) {
  const ParameterDescriptor* descriptor = parameter_descriptor_for(tag, primary, id(name));
  if (descriptor == nullptr) ADD_FAILURE() << "no entry " << name;
  return *descriptor;
}

// The kind's valid range of its primary field for sized kinds ({0, 0} for
// one-list kinds, whose field is ignored).
struct KindRange {
  // Both ends are inclusive: a count of low or high still has a list.
  NodeKindTag tag;
  int low;
  int high;
};
// The order matters: the length test pairs these rows by index with its own table of sizes.
constexpr KindRange kSizedKinds[] = {
    {T::Unison, 1, 16},           {T::Additive, 1, 64},          {T::SpectralMorph, 1, 64},
    {T::SampleHoldBank, 1, 32},   {T::TriggerDelay, 1, 32},      {T::SequentialSwitch, 1, 16},
    {T::ControlSequencer, 1, 32}, {T::FunctionGenerator, 1, 64},
};

// Every list the catalogue can answer; a list that is the start of a longer
// one (the smaller counts of a sized kind) is covered by the longer one.
std::vector<ParameterCatalogue> all_lists() {
  // Keyed by the address of the first descriptor. Lists of a sized kind that start at the same
  // place fall under one key, and only the longest is kept, which avoids checking the same entries
  // again for each smaller count.
  std::map<const ParameterDescriptor*, ParameterCatalogue> longest;
  for (int tag = 0; tag < static_cast<int>(kNodeKindCount); ++tag) {
    // Tries all 256 values of the byte, so no knowledge of the valid counts is needed here.
    for (int primary = 0; primary < 256; ++primary) {
      const auto list = parameter_catalogue_for(static_cast<NodeKindTag>(tag),
                                                static_cast<std::uint8_t>(primary));
      // An out-of-range count yields an empty list, which has no first entry to serve as a key.
      if (list.empty()) continue;
      // A new key starts with an empty list, so the first list found for it is stored by the size
      // comparison below.
      auto& kept = longest[list.data()];
      if (list.size() > kept.size()) kept = list;
    }
  }
  std::vector<ParameterCatalogue> lists;
  for (const auto& [start, list] : longest) lists.push_back(list);
  return lists;
}

TEST(ParameterCatalogue, ListLengthsOfEveryKind) {
  struct Case {
    NodeKindTag tag;
    std::size_t length;
  };
  const Case one_list[] = {
      {T::Performance, 0},
      {T::Oscillator, 7},
      {T::SyncOscillator, 15},
      {T::MultiWaveOscillator, 15},
      {T::Wavefolder, 7},
      {T::CombResonator, 9},
      {T::FmOperator, 7},
      {T::Wavetable, 8},
      {T::Lfo, 4},
      {T::Envelope, 5},
      {T::Filter, 3},
      {T::StateVariableFilter, 8},
      {T::LadderFilter, 8},
      {T::FilterBank, 34},
      {T::Mixer, 4},
      {T::Vca, 3},
      {T::Math, 2},
      {T::Noise, 1},
      {T::ColoredNoise, 8},
      {T::PhysicalNoise, 8},
      {T::SampleHold, 0},
      {T::Slew, 6},
      {T::StepSequencer, 35},
      {T::MusicalClock, 3},
      {T::UnitDelay, 0},
      {T::Constant, 1},
      {T::Output, 2},
      {T::ContourEnvelope, 11},
      {T::SamplePlayer, 15},
      {T::Granular, 27},
  };
  for (const Case& c : one_list) {
    // For these kinds the primary byte must not change the length, even when it is not a valid
    // option. Slew has 6 entries in either mode, although the entries themselves differ.
    for (const int primary : {0, 1, 2, 7, 255}) {
      EXPECT_EQ(parameter_catalogue_for(c.tag, static_cast<std::uint8_t>(primary)).size(), c.length)
          << static_cast<int>(c.tag) << " primary " << primary;
    }
  }
  struct Sized {
    NodeKindTag tag;
    std::size_t fixed;
    std::size_t group;
  };
  // A sized list is a fixed part followed by one group of entries per member. Unison with 2
  // oscillators has 11 + 6 * 2 = 23 entries.
  const Sized sized[] = {
      {T::Unison, 11, 6},           {T::Additive, 7, 14},          {T::SpectralMorph, 11, 14},
      {T::SampleHoldBank, 1, 6},    {T::TriggerDelay, 2, 6},       {T::SequentialSwitch, 8, 1},
      {T::ControlSequencer, 14, 6}, {T::FunctionGenerator, 10, 3},
  };
  for (std::size_t i = 0; i < std::size(sized); ++i) {
    const KindRange range = kSizedKinds[i];
    // Guards the pairing by index, since a mismatch would check one kind's range against another
    // kind's sizes.
    ASSERT_EQ(range.tag, sized[i].tag);
    for (int n = 0; n < 256; ++n) {
      // Counts outside the range expect length 0: the list is empty, not shortened or capped to
      // the nearest valid count.
      const std::size_t expected =
          n >= range.low && n <= range.high ? sized[i].fixed + sized[i].group * n : 0;
      EXPECT_EQ(parameter_catalogue_for(range.tag, static_cast<std::uint8_t>(n)).size(), expected)
          << static_cast<int>(range.tag) << " n " << n;
    }
  }
}

TEST(ParameterCatalogue, SelectsByNodeKindPayload) {
  // One partial gives 7 + 14 = 21 entries. The Unison rows show that the count, and not the
  // waveform, is taken from the payload.
  EXPECT_EQ(parameter_catalog_for_node(NodeKind{NodeKind::Additive{1}}).size(), 21u);
  EXPECT_EQ(parameter_catalog_for_node(NodeKind{NodeKind::Unison{Waveform::Saw, 0}}).size(), 0u);
  EXPECT_EQ(parameter_catalog_for_node(NodeKind{NodeKind::Unison{Waveform::Saw, 17}}).size(), 0u);
  EXPECT_EQ(parameter_catalog_for_node(NodeKind{NodeKind::Unison{Waveform::Saw, 2}}).size(), 23u);

  // The comb mode swaps one entry in place. Index 3 is feedback in Feedback mode and
  // resonance_decay in both decay modes, and the id of the other mode is not found at all.
  const NodeKind feedback{NodeKind::CombResonator{40, CombMode::Feedback}};
  const NodeKind decay{NodeKind::CombResonator{40, CombMode::DecayNegative}};
  EXPECT_EQ(parameter_catalog_index(feedback, id("feedback")), 3u);
  EXPECT_FALSE(parameter_catalog_index(feedback, id("resonance_decay")));
  EXPECT_EQ(parameter_catalog_index(decay, id("resonance_decay")), 3u);
  EXPECT_FALSE(parameter_catalog_index(decay, id("feedback")));
  EXPECT_EQ(parameter_catalog_index(NodeKind{NodeKind::CombResonator{40, CombMode::DecayPositive}},
                                    id("resonance_decay")),
            3u);

  // Slew works the same way: rates in linear mode, times in exponential mode, at the same indexes.
  const NodeKind linear{NodeKind::Slew{SlewMode::Linear}};
  const NodeKind exponential{NodeKind::Slew{SlewMode::Exponential}};
  EXPECT_EQ(parameter_catalog_index(linear, id("rise_rate")), 0u);
  EXPECT_FALSE(parameter_catalog_index(linear, id("rise_time")));
  EXPECT_EQ(parameter_catalog_index(exponential, id("fall_time")), 1u);
  EXPECT_FALSE(parameter_catalog_index(exponential, id("fall_rate")));

  const auto* cutoff =
      parameter_descriptor_for(NodeKind{NodeKind::Filter{FilterMode::Highpass}}, id("cutoff"));
  ASSERT_NE(cutoff, nullptr);
  EXPECT_EQ(cutoff->label, "Cutoff");
  EXPECT_EQ(parameter_descriptor_for(NodeKind{NodeKind::Output{}}, id("cutoff")), nullptr);
}

TEST(ParameterCatalogue, InvariantsHoldInEveryList) {
  std::bitset<kParameterKindCount> kinds_seen;
  for (const ParameterCatalogue list : all_lists()) {
    // Holds the parameter kind number and member index of each key seen in this list. Fixed
    // parameters have no member index and use 0, so a repeated fixed key is also caught.
    std::set<std::pair<int, int>> keys;
    for (const ParameterDescriptor& d : list) {
      const std::string where(d.label);
      EXPECT_LE(d.minimum, d.default_value) << where;
      EXPECT_LE(d.default_value, d.maximum) << where;
      EXPECT_TRUE(d.smoothing_ms == 0 || d.smoothing_ms == 5 || d.smoothing_ms == 10) << where;
      // The sample rate can pull a Hertz maximum down, to 3600 in the clamp test below. A low
      // minimum keeps the range from turning inside out when that happens.
      if (d.unit == ParameterUnit::Hertz) {
        EXPECT_LE(d.minimum, 20.0f) << where;
      }
      // The logarithmic mapping takes the logarithm of value / minimum, so the minimum may not be
      // zero or negative.
      if (d.scale == ParameterScale::Logarithmic) {
        EXPECT_GT(d.minimum, 0.0f) << where;
      }
      if (d.scale == ParameterScale::Integer) {
        EXPECT_EQ(d.unit, ParameterUnit::Count) << where;
      }
      EXPECT_TRUE(parameter_id_in_bound(d.key)) << where;
      // insert reports false in second when the key was already present, which means a duplicate
      // within the list.
      EXPECT_TRUE(keys.insert({d.key.kind_number(), d.key.is_member() ? d.key.index : 0}).second)
          << where;
      kinds_seen.set(d.key.kind_number());
    }
  }
  // Catches a parameter kind that no list uses.
  EXPECT_TRUE(kinds_seen.all()) << kinds_seen;
}

// Compares the index lookup with the real position of each entry, for all tags and all 256 primary
// values. A wrong group size or offset in the lookup shows up here even if the lists themselves
// are right.
TEST(ParameterCatalogue, ComputedPositionsMatchEveryEntryOfEveryList) {
  for (int tag = 0; tag < static_cast<int>(kNodeKindCount); ++tag) {
    for (int primary = 0; primary < 256; ++primary) {
      const auto kind_tag = static_cast<NodeKindTag>(tag);
      const auto field = static_cast<std::uint8_t>(primary);
      const auto list = parameter_catalogue_for(kind_tag, field);
      for (std::size_t i = 0; i < list.size(); ++i) {
        const auto index = parameter_catalog_index(kind_tag, field, list[i].key);
        ASSERT_TRUE(index.has_value()) << tag << "/" << primary << " @" << i;
        ASSERT_EQ(*index, i) << tag << "/" << primary << " " << parameter_name(list[i].key);
        // Compares addresses, not contents: the lookup must return the very entry in the list.
        ASSERT_EQ(parameter_descriptor_for(kind_tag, field, list[i].key), &list[i]);
      }
    }
  }
}

TEST(ParameterCatalogue, SizedListsStatedByThePart) {
  // sequential_switch with 3 channels.
  const auto switch3 = parameter_catalogue_for(T::SequentialSwitch, 3);
  // 8 fixed entries plus 1 for each of 3 channels. The count also sets bounds: active stages stop
  // at 3, and the zero-based reset stage stops at 2.
  ASSERT_EQ(switch3.size(), 11u);
  EXPECT_EQ(switch3[0].label, "Active stages");
  EXPECT_EQ(switch3[0].minimum, 1.0f);
  EXPECT_EQ(switch3[0].maximum, 3.0f);
  EXPECT_EQ(switch3[0].default_value, 3.0f);
  EXPECT_EQ(switch3[1].label, "Reset stage (zero-based)");
  EXPECT_EQ(switch3[1].minimum, 0.0f);
  EXPECT_EQ(switch3[1].maximum, 2.0f);
  EXPECT_FALSE(parameter_catalog_index(T::SequentialSwitch, 3, id("channel_gain_04")));
  // The third channel is at 8 + 2 = 10, the last index; the fourth lies beyond the count and has
  // none.
  EXPECT_EQ(parameter_catalog_index(T::SequentialSwitch, 3, id("channel_gain_03")), 10u);

  // additive: 1 partial, then 64 partials with harmonic defaults.
  EXPECT_EQ(parameter_catalogue_for(T::Additive, 1).size(), 21u);
  EXPECT_FALSE(parameter_catalog_index(T::Additive, 1, id("partial_ratio_02")));
  // Partial 64 follows 63 full groups: 7 + 14 * 63 = 889, which makes the ratio the first entry of
  // its group.
  EXPECT_EQ(parameter_catalog_index(T::Additive, 64, id("partial_ratio_64")), 889u);
  // The ratio defaults to the partial's own number, while the level defaults to 1 for the first
  // partial and 0 for the second.
  EXPECT_EQ(entry(T::Additive, 64, "partial_ratio_64").default_value, 64.0f);
  EXPECT_EQ(entry(T::Additive, 64, "partial_ratio_03").default_value, 3.0f);
  EXPECT_EQ(entry(T::Additive, 64, "partial_level_01").default_value, 1.0f);
  EXPECT_EQ(entry(T::Additive, 64, "partial_level_02").default_value, 0.0f);
  EXPECT_EQ(entry(T::Additive, 2, "partial_release_02").maximum, 30000.0f);

  // spectral_morph: every partial multiplier defaults to 1.
  EXPECT_EQ(entry(T::SpectralMorph, 64, "partial_ratio_64").default_value, 1.0f);
  EXPECT_EQ(entry(T::SpectralMorph, 64, "partial_level_64").default_value, 1.0f);
  // This is the last entry of the longest spectral list, index 906 of 907 entries.
  EXPECT_EQ(parameter_catalog_index(T::SpectralMorph, 64, id("partial_envelope_retrigger_64")),
            11u + 14u * 64u - 1u);

  // function_generator with 5 segments: count-dependent bounds and defaults.
  const auto& loop_end = entry(T::FunctionGenerator, 5, "loop_end");
  // With 5 segments the loop end is a zero-based segment, so it stops at 4. The release start and
  // sustain point may go one further, to 5, yet the release start still defaults to 4.
  EXPECT_EQ(loop_end.maximum, 4.0f);
  EXPECT_EQ(loop_end.default_value, 4.0f);
  const auto& release_start = entry(T::FunctionGenerator, 5, "release_start");
  EXPECT_EQ(release_start.maximum, 5.0f);
  EXPECT_EQ(release_start.default_value, 4.0f);
  EXPECT_EQ(entry(T::FunctionGenerator, 5, "sustain_point").maximum, 5.0f);
  // Four full groups come first and the curve is third in its own: 10 + 3 * 4 + 2 = 24.
  EXPECT_EQ(parameter_catalog_index(T::FunctionGenerator, 5, id("segment_curve_05")), 24u);
  EXPECT_FALSE(parameter_catalog_index(T::FunctionGenerator, 5, id("segment_time_06")));

  // control_sequencer with 32 steps.
  EXPECT_EQ(entry(T::ControlSequencer, 32, "length").maximum, 32.0f);
  EXPECT_EQ(entry(T::ControlSequencer, 32, "initial_step").maximum, 31.0f);
  // 14 + 6 * 31 + 5 = 205, the last of 206 entries.
  EXPECT_EQ(parameter_catalog_index(T::ControlSequencer, 32, id("stage_mode_32")), 205u);

  // unison: members beyond the count, and families of other kinds.
  EXPECT_EQ(parameter_catalog_index(T::Unison, 4, id("unison_pulse_width_04")), 11u + 6u * 3u + 5u);
  // A member index is checked against the actual count, so oscillator 5 of 4 is not found. The
  // lines after it cover a family of another kind and invalid counts, for which even the fixed
  // ratio is missing.
  EXPECT_FALSE(parameter_catalog_index(T::Unison, 4, id("unison_ratio_05")));
  EXPECT_FALSE(parameter_catalog_index(T::Unison, 16, id("partial_ratio_01")));
  EXPECT_FALSE(parameter_catalog_index(T::Unison, 0, id("ratio")));
  EXPECT_FALSE(parameter_catalog_index(T::Unison, 17, id("ratio")));
  // Builds the id directly from a member index far beyond 16, which must be rejected and not
  // turned into an index past the end.
  EXPECT_FALSE(parameter_catalog_index(T::Unison, 16, ParameterId::member(K::UnisonRatio, 200)));
}

TEST(ParameterCatalogue, EntriesStatedByThePart) {
  struct Case {
    NodeKindTag tag;
    std::uint8_t primary;
    std::size_t position;
    std::string_view label;
    std::string_view key;
    float minimum, maximum, default_value, smoothing_ms;
    ParameterUnit unit;
    ParameterScale scale;
  };
  using U = ParameterUnit;
  using S = ParameterScale;
  // Pins whole entries at fixed positions. In the filter bank the labels run one behind the keys,
  // because band01 is the lowpass level: band13 is labelled Band 12, and band14 is the highpass.
  // Positions written as sums follow the group layout: 2 + 6 * 31 + 5 is the sixth entry for
  // trigger channel 32.
  const Case cases[] = {
      {T::Oscillator, 0, 4, "Pulse width", "pulse_width", 0.05f, 0.95f, 0.5f, 5, U::Linear,
       S::Linear},
      {T::SyncOscillator, 0, 7, "Following frequency ratio", "follower_ratio", 0, 64, 2.5f, 5,
       U::Linear, S::Linear},
      {T::StateVariableFilter, 0, 1, "Q", "quality", 0.25f, 32, 0.70710677f, 5, U::QualityFactor,
       S::Logarithmic},
      {T::LadderFilter, 0, 6, "Output tap slope", "slope", 6, 24, 24, 10, U::DecibelsPerOctave,
       S::Linear},
      {T::FilterBank, 0, 8, "Lowpass level", "band01", -4, 4, 1, 10, U::Linear, S::Linear},
      {T::FilterBank, 0, 20, "Band 12 level", "band13", -4, 4, 1, 10, U::Linear, S::Linear},
      {T::FilterBank, 0, 21, "Highpass level", "band14", -4, 4, 1, 10, U::Linear, S::Linear},
      {T::FilterBank, 0, 22, "Band 1 center", "center01", 20, 20000, 125, 5, U::Hertz,
       S::Logarithmic},
      {T::FilterBank, 0, 33, "Band 12 center", "center12", 20, 20000, 5600, 5, U::Hertz,
       S::Logarithmic},
      {T::ColoredNoise, 0, 1, "Bilinear spectrum slope", "slope", -6, 6, -3.0103f, 5,
       U::DecibelsPerOctave, S::Linear},
      {T::PhysicalNoise, 0, 5, "Note-start seed", "random_seed", 0, 16777215, 0, 0, U::Count,
       S::Integer},
      {T::Slew, 0, 0, "Rise rate", "rise_rate", 0, 1e9f, 24, 5, U::SignalPerSecond, S::Linear},
      {T::Slew, 1, 0, "Rise time constant", "rise_time", 0.01f, 60000, 120, 5, U::Milliseconds,
       S::Logarithmic},
      {T::StepSequencer, 0, 34, "Step pitch offset", "step32", -96, 96, 0, 0, U::Semitones,
       S::Linear},
      {T::MusicalClock, 0, 0, "Cycles / quarter", "ratio", 0.015625f, 64, 1, 0, U::Linear,
       S::Logarithmic},
      {T::TriggerDelay, 32, 2 + 6 * 31 + 5, "Live pulse level", "trigger_level_32", -16, 16, 1, 5,
       U::Linear, S::Linear},
      {T::SampleHoldBank, 1, 1, "Capture (0 rising, 1 falling, 2 both, 3 track high, 4 track low)",
       "capture_mode_01", 0, 4, 0, 0, U::Count, S::Integer},
      {T::ControlSequencer, 1, 17, "Step duration multiplier (latched on entry)",
       "stage_time_scale_01", 0.125f, 128, 1, 0, U::Linear, S::Linear},
      {T::Granular, 0, 26, "Source position CV amount", "position_cv_amount", -4, 4, 1, 5,
       U::Linear, S::Linear},
      {T::Granular, 0, 21, "Independent source scan rate", "scan_rate", -4, 4, 0, 5, U::Hertz,
       S::Linear},
  };
  for (const Case& c : cases) {
    const auto list = parameter_catalogue_for(c.tag, c.primary);
    // Fatal, because the next line indexes the list at this position.
    ASSERT_LT(c.position, list.size()) << c.label;
    const ParameterDescriptor& d = list[c.position];
    EXPECT_EQ(d.label, c.label);
    EXPECT_EQ(d.key, id(c.key)) << c.label;
    EXPECT_EQ(d.minimum, c.minimum) << c.label;
    EXPECT_EQ(d.maximum, c.maximum) << c.label;
    EXPECT_EQ(d.default_value, c.default_value) << c.label;
    EXPECT_EQ(d.smoothing_ms, c.smoothing_ms) << c.label;
    EXPECT_EQ(d.unit, c.unit) << c.label;
    EXPECT_EQ(d.scale, c.scale) << c.label;
  }
}

TEST(ParameterClamp, HertzMaximumFollowsTheSampleRate) {
  const auto& cutoff = entry(T::Filter, 0, "cutoff");
  struct Case {
    float sample_rate;
    float expected;
  };
  // The expected values fit a ceiling of 0.45 times the sample rate, with rates below 8000 treated
  // as 8000. So 44100 gives 19845 and 4000 gives 3600, while 48000 would allow 21600 and the
  // entry's own 20000 wins. Infinite and NaN rates behave like 48000.
  const Case cases[] = {
      {48000, 20000}, {8000, 3600},  {4000, 3600},     {kInf, 20000},
      {-kInf, 20000}, {kNaN, 20000}, {1000000, 20000}, {44100, 19845},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parameter_descriptor_clamp_f32(cutoff, 30000, c.sample_rate), c.expected)
        << c.sample_rate;
  }
  EXPECT_EQ(parameter_effective_maximum(cutoff, kInf), 20000.0f);
  // Works on a copy, so the catalogue entry stays unchanged. A NaN maximum drops out of the
  // comparison and leaves the rate ceiling visible: 21600 for a non-finite rate, and 172800 for
  // 1000000, which is 0.45 times 384000.
  ParameterDescriptor unbounded = cutoff;
  unbounded.maximum = kNaN;
  EXPECT_EQ(parameter_effective_maximum(unbounded, kInf), 21600.0f);
  EXPECT_EQ(parameter_effective_maximum(unbounded, 1000000), 172800.0f);

  const auto& lfo_rate = entry(T::Lfo, 0, "rate");
  // The entry's maximum of 40 lies below even the lowest ceiling of 3600, so no rate changes it.
  for (const float rate : {1.0f, 8000.0f, 48000.0f, kInf, kNaN}) {
    EXPECT_EQ(parameter_effective_maximum(lfo_rate, rate), 40.0f);
    EXPECT_EQ(parameter_descriptor_clamp_f32(lfo_rate, 100, rate), 40.0f);
  }
  // Units other than Hertz ignore the rate.
  EXPECT_EQ(parameter_effective_maximum(entry(T::Slew, 0, "rise_rate"), 8000), 1e9f);
}

TEST(ParameterClamp, NonFiniteValuesTakeTheDefaultAndIntegersRoundHalfAway) {
  const auto& attack = entry(T::Envelope, 0, "attack");
  // Infinities also become the default of 5 and not the nearer bound, while a finite 0 is raised
  // to the minimum of 0.5.
  EXPECT_EQ(parameter_descriptor_clamp_f32(attack, kNaN, 48000), 5.0f);
  EXPECT_EQ(parameter_descriptor_clamp_f32(attack, kInf, 48000), 5.0f);
  EXPECT_EQ(parameter_descriptor_clamp_f32(attack, -kInf, 48000), 5.0f);
  EXPECT_EQ(parameter_descriptor_clamp_f32(attack, 0.0f, 48000), 0.5f);

  const auto& loop_mode = entry(T::SamplePlayer, 0, "loop_mode");
  struct Case {
    float value;
    float expected;
  };
  // The mode runs from 0 to 2. Halves round away from zero, so 0.5 becomes 1 and 1.5 becomes 2;
  // -0.5 still ends at 0 because of the minimum, and 7 is cut to 2.
  const Case cases[] = {{1.5f, 2}, {0.5f, 1}, {-0.5f, 0}, {7, 2}, {1.49f, 1}, {kNaN, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(parameter_descriptor_clamp_f32(loop_mode, c.value, 48000), c.expected) << c.value;
    // The same rows go through the 64-bit path, which must round and clamp alike.
    EXPECT_EQ(parameter_descriptor_clamp(loop_mode, ParameterValue::binary64(c.value), 48000),
              ParameterValue::binary64(c.expected))
        << c.value;
  }
}

TEST(ParameterClamp, KeepsTheValuesDomainAndPrecision) {
  const auto& cutoff = entry(T::Filter, 0, "cutoff");
  // This value does not survive a trip through a 32-bit float, so getting it back unchanged shows
  // that the 64-bit path stays in double precision.
  const double precise = 1000.0000001;
  EXPECT_EQ(parameter_descriptor_clamp(cutoff, ParameterValue::binary64(precise), 48000),
            ParameterValue::binary64(precise));
  EXPECT_EQ(parameter_descriptor_clamp(cutoff, ParameterValue::binary32(1000.5f), 48000),
            ParameterValue::binary32(1000.5f));
  // Binary64 bounds are the 32-bit catalogue values widened.
  const auto& feedback = entry(T::CombResonator, 0, "feedback");
  EXPECT_EQ(parameter_descriptor_clamp(feedback, ParameterValue::binary64(1.0), 48000),
            ParameterValue::binary64(static_cast<double>(0.999999f)));
  // Shows that the expectation above has force: the widened float bound and the double literal are
  // different numbers.
  EXPECT_NE(static_cast<double>(0.999999f), 0.999999);
  EXPECT_EQ(parameter_descriptor_clamp(cutoff, ParameterValue::binary64(1e6), 44100),
            ParameterValue::binary64(19845.0));
}

TEST(ParameterPosition, LogarithmicAndLinearAgainstAnalyticValues) {
  const auto& release = entry(T::Envelope, 0, "release");
  // Computed in long double straight from the formula, so that it is more precise than both paths
  // under test where the platform's long double is wider. With bounds 2 and 30000, the value 250
  // lies at about 0.502.
  const long double expected = std::log(250.0L / 2.0L) / std::log(30000.0L / 2.0L);
  // One expected value serves all three rates, because the range of this entry does not depend on
  // the rate.
  for (const float rate : {8000.0f, 48000.0f, kInf}) {
    const float narrow = parameter_descriptor_to_position_f32(release, 250, rate);
    EXPECT_NEAR(narrow, static_cast<float>(expected), 2e-7f);
    const auto wide =
        parameter_descriptor_to_position(release, ParameterValue::binary64(250), rate);
    ASSERT_EQ(wide.domain(), ParameterDomain::Binary64);
    EXPECT_NEAR(wide.widened(), static_cast<double>(expected), 1e-15);
    EXPECT_NEAR(parameter_descriptor_from_position_f32(release, narrow, rate), 250.0f, 1e-3f);
    const auto back = parameter_descriptor_from_position(release, wide, rate);
    EXPECT_NEAR(back.widened(), 250.0, 1e-9);
  }

  const auto& cutoff = entry(T::Filter, 0, "cutoff");
  // At a rate of 8000 the upper end is 3600 and not 20000, so 1000 Hz sits higher on the scale, at
  // about 0.753.
  const long double at_8k = std::log(1000.0L / 20.0L) / std::log(3600.0L / 20.0L);
  EXPECT_NEAR(parameter_descriptor_to_position_f32(cutoff, 1000, 8000), at_8k, 2e-7);

  const auto& coarse = entry(T::Oscillator, 0, "coarse");
  // The range is -96 to 96, so 0 is exactly the middle and position 0.25 is -96 + 0.25 * 192 =
  // -48. The value 500 is clamped first and gives 1.
  EXPECT_EQ(parameter_descriptor_to_position_f32(coarse, 0, 48000), 0.5f);
  EXPECT_EQ(parameter_descriptor_to_position_f32(coarse, -96, 48000), 0.0f);
  EXPECT_EQ(parameter_descriptor_to_position_f32(coarse, 500, 48000), 1.0f);
  EXPECT_EQ(parameter_descriptor_from_position_f32(coarse, 0.25f, 48000), -48.0f);
}

TEST(ParameterPosition, OutOfRangeAndNonFinitePositions) {
  const auto& cutoff = entry(T::Filter, 0, "cutoff");
  // Finite positions outside 0 to 1 are held at the ends of the range. NaN and infinity are not:
  // they give 1200, so an infinite position does not mean the maximum.
  EXPECT_EQ(parameter_descriptor_from_position_f32(cutoff, -3, 48000), 20.0f);
  EXPECT_EQ(parameter_descriptor_from_position_f32(cutoff, 7, 48000), 20000.0f);
  EXPECT_NEAR(parameter_descriptor_from_position_f32(cutoff, kNaN, 48000), 1200.0f, 0.01f);
  EXPECT_NEAR(
      parameter_descriptor_from_position(cutoff, ParameterValue::binary64(kInf), 48000).widened(),
      1200.0, 1e-9);
  // A range of one value has position 0.
  ParameterDescriptor fixed_point = entry(T::Mixer, 0, "gain1");
  // Equal bounds leave a span of zero, which the mapping cannot divide by. The position is then 0,
  // and any position maps back to the single value.
  fixed_point.minimum = fixed_point.maximum = fixed_point.default_value = 2;
  EXPECT_EQ(parameter_descriptor_to_position_f32(fixed_point, 2, 48000), 0.0f);
  EXPECT_EQ(parameter_descriptor_from_position_f32(fixed_point, 0.7f, 48000), 2.0f);
  // Integer scales round the mapped value.
  const auto& loop_mode = entry(T::SamplePlayer, 0, "loop_mode");
  // On a range of 0 to 2, position 0.3 maps to 0.6 and rounds to 1, while 0.2 maps to 0.4 and
  // rounds to 0.
  EXPECT_EQ(parameter_descriptor_from_position_f32(loop_mode, 0.3f, 48000), 1.0f);
  EXPECT_EQ(parameter_descriptor_from_position(loop_mode, ParameterValue::binary64(0.2), 48000),
            ParameterValue::binary64(0.0));
}

TEST(ParameterPosition, RoundTripsEveryEntryInBothPrecisions) {
  for (const ParameterCatalogue list : all_lists()) {
    for (const ParameterDescriptor& d : list) {
      for (const float rate : {8000.0f, 48000.0f}) {
        // Uses the effective maximum, since at 8000 the catalogue maximum of a Hertz entry can be
        // out of reach and would not come back.
        const double maximum = parameter_effective_maximum(d, rate);
        for (const double fraction : {0.0, 0.1, 0.5, 0.9, 1.0}) {
          double value = d.minimum + fraction * (maximum - d.minimum);
          // An integer entry comes back rounded, so the starting value has to be whole for the
          // comparison to hold.
          if (d.scale == ParameterScale::Integer) value = std::round(value);
          const auto wide =
              parameter_descriptor_to_position(d, ParameterValue::binary64(value), rate);
          const double back = parameter_descriptor_from_position(d, wide, rate).widened();
          const double span = maximum - d.minimum;
          // The tolerance grows with the span but never falls below that for a span of 1, so
          // narrow ranges are not held to an unreasonably small error.
          ASSERT_NEAR(back, value, 1e-9 * std::max(span, 1.0)) << d.label;
          ASSERT_GE(wide.widened(), 0.0);
          ASSERT_LE(wide.widened(), 1.0);

          const float narrow_value = static_cast<float>(value);
          const float position = parameter_descriptor_to_position_f32(d, narrow_value, rate);
          const float narrow_back = parameter_descriptor_from_position_f32(d, position, rate);
          // Single precision gets a wider tolerance, but the result must still lie within the
          // bounds exactly, as the next two checks require.
          ASSERT_NEAR(narrow_back, narrow_value, 2e-5 * std::max(span, 1.0)) << d.label;
          ASSERT_GE(narrow_back, d.minimum);
          ASSERT_LE(narrow_back, static_cast<float>(maximum));
        }
      }
    }
  }
}

TEST(ParameterCatalogue, LookupClampAndPositionAllocateNothing) {
  const NodeKind kind{NodeKind::FunctionGenerator{64, FunctionGeneratorMode::Gated}};
  // Member indexes start at 0, so 63 is the curve of segment 64.
  const ParameterId key = ParameterId::member(K::SegmentCurve, 63);
  // Counting starts here. The kind and key are built before it, and the value checks come after
  // counter.untouched(), so that only the catalogue, clamp and position calls lie between.
  veltrane::test::AllocationCounter counter;
  const auto list = parameter_catalog_for_node(kind);
  const auto index = parameter_catalog_index(kind, key);
  const auto* descriptor = parameter_descriptor_for(kind, ParameterId::fixed(K::LoopEnd));
  const float clamped = parameter_descriptor_clamp_f32(*descriptor, 100, 48000);
  const auto wide = parameter_descriptor_clamp(*descriptor, ParameterValue::binary64(3.5), 48000);
  const auto position = parameter_descriptor_to_position(*descriptor, wide, 48000);
  const auto value = parameter_descriptor_from_position(*descriptor, position, 48000);
  EXPECT_TRUE(counter.untouched());
  // 10 + 3 * 64 = 202 entries, and the last curve is at 10 + 3 * 63 + 2 = 201.
  EXPECT_EQ(list.size(), 202u);
  EXPECT_EQ(index, 201u);
  // The loop end stops at the segment count minus one, so 100 becomes 63.
  EXPECT_EQ(clamped, 63.0f);
  // The clamp already rounds 3.5 up to 4, and the trip through a position and back must return
  // exactly that.
  EXPECT_EQ(value, ParameterValue::binary64(4.0));
}

}  // namespace
}  // namespace veltrane::synth
