/*
 * Exercises the list and text helpers of the workbench: which parameter rows a target picker
 * offers, how watched parameters and ports shrink when the patch changes, and how search text and
 * lines are split. Several tests build real node kinds and take their catalogues as the reference,
 * so an expected result follows from what the kind lists. The pruning helpers change the caller's
 * vector in place, while the picker and viewport helpers return pointers to the caller's rows or
 * records, so those must stay alive and unmoved while a result is read.
 */
#include "app/workbench/text/list_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/workbench/text/workbench_text.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/kinds/port_catalogue.hpp"

namespace veltrane::workbench {
namespace {

using synth::NodeKind;
using synth::ParameterId;
using synth::ParameterKind;

std::vector<ParameterEntry> catalogue_rows(const NodeKind& kind) {
  std::vector<ParameterEntry> rows;
  for (const synth::ParameterDescriptor& d : synth::parameter_catalog_for_node(kind)) {
    rows.push_back({d.label.text(), d});
  }
  return rows;
}

bool offers(const std::vector<const ParameterEntry*>& eligible, ParameterId key) {
  for (const ParameterEntry* row : eligible) {
    if (row->descriptor.key == key) return true;
  }
  return false;
}

// The count of 4 is what makes member 2 valid and member 9 out of range in the tests below.
const NodeKind kUnison{NodeKind::Unison{synth::Waveform::Sine, 4}};
const NodeKind kFilterKind = synth::default_node_kind(synth::NodeKindTag::Filter);

TEST(ListRulesTest, TargetPickerOffersContinuousParametersOnly) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  const TargetPickerSearch everything{"", english};

  const std::vector<ParameterEntry> unison = catalogue_rows(kUnison);
  const std::vector<const ParameterEntry*> eligible = target_picker_eligible(unison, everything);
  // Without this, the phase key could be absent from the result merely because the kind does not
  // have it, and the refusals below would prove nothing.
  ASSERT_NE(
      synth::parameter_descriptor_for(kUnison, ParameterId::member(ParameterKind::UnisonPhase, 2)),
      nullptr);
  EXPECT_FALSE(offers(eligible, ParameterId::member(ParameterKind::UnisonPhase, 2)));
  EXPECT_FALSE(offers(eligible, ParameterId::member(ParameterKind::UnisonPhase, 0)));
  EXPECT_FALSE(offers(eligible, ParameterId::fixed(ParameterKind::UnisonPhaseSpread)));
  EXPECT_TRUE(offers(eligible, ParameterId::fixed(ParameterKind::UnisonDetune)));
  // In input order, and nothing integer or phase-like.
  std::size_t at = 0;
  // Walks the input and the result together: an expected row must be the next pointer in the
  // result. The count after the loop then shows that nothing extra was offered.
  for (const ParameterEntry& row : unison) {
    const bool phase_like = row.descriptor.key.kind == ParameterKind::Phase ||
                            row.descriptor.key.kind == ParameterKind::UnisonPhase ||
                            row.descriptor.key.kind == ParameterKind::UnisonPhaseSpread;
    const bool expected = !phase_like && row.descriptor.scale != synth::ParameterScale::Integer;
    if (!expected) continue;
    ASSERT_LT(at, eligible.size());
    EXPECT_EQ(eligible[at++], &row);
  }
  EXPECT_EQ(at, eligible.size());

  const std::vector<ParameterEntry> filter = catalogue_rows(kFilterKind);
  const synth::ParameterDescriptor* cutoff =
      synth::parameter_descriptor_for(kFilterKind, ParameterId::fixed(ParameterKind::Cutoff));
  ASSERT_NE(cutoff, nullptr);
  EXPECT_EQ(cutoff->scale, synth::ParameterScale::Logarithmic);
  EXPECT_TRUE(offers(target_picker_eligible(filter, everything), cutoff->key));
  // The search is asked last: only the matching rows remain.
  const std::vector<const ParameterEntry*> searched =
      target_picker_eligible(filter, {"CUT", english});
  // An empty result would pass the loop below without a check. The rows were picked with "CUT" and
  // are matched again with "cut", so letter case must not matter.
  ASSERT_FALSE(searched.empty());
  for (const ParameterEntry* row : searched) {
    EXPECT_TRUE(target_picker_search_matches({"cut", english}, *row));
  }
  EXPECT_TRUE(offers(searched, cutoff->key));
}

TEST(ListRulesTest, TargetPickerRefusesIntegerAndPhaseRows) {
  const kit::Catalogue english = workbench_catalogue_for(0);
  struct Case {
    ParameterId key;
    synth::ParameterScale scale;
    bool offered;
  };
  // The rows are made by hand so that key and scale can be told apart: Length is refused with its
  // integer scale, Phase although its scale is linear. SyncPhase stays, so having a phase in the
  // name is not what decides.
  const Case cases[] = {
      {ParameterId::fixed(ParameterKind::Cutoff), synth::ParameterScale::Logarithmic, true},
      {ParameterId::fixed(ParameterKind::Length), synth::ParameterScale::Integer, false},
      {ParameterId::fixed(ParameterKind::Phase), synth::ParameterScale::Linear, false},
      {ParameterId::fixed(ParameterKind::SampleOffset), synth::ParameterScale::Linear, false},
      {ParameterId::fixed(ParameterKind::UnisonPhaseSpread), synth::ParameterScale::Linear, false},
      {ParameterId::fixed(ParameterKind::InitialValue), synth::ParameterScale::Linear, false},
      {ParameterId::fixed(ParameterKind::FollowerPhase), synth::ParameterScale::Linear, false},
      {ParameterId::fixed(ParameterKind::SyncClockPhase), synth::ParameterScale::Linear, false},
      {ParameterId::member(ParameterKind::UnisonPhase, 2), synth::ParameterScale::Linear, false},
      {ParameterId::fixed(ParameterKind::SyncPhase), synth::ParameterScale::Linear, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(synth::parameter_name(c.key));
    ParameterEntry row{"Row", {}};
    row.descriptor.key = c.key;
    row.descriptor.scale = c.scale;
    EXPECT_EQ(target_picker_eligible(std::span(&row, 1), {"", english}).size(),
              c.offered ? 1u : 0u);
  }
}

synth::NodeSpec spec_of(synth::NodeId id, NodeKind kind) {
  synth::NodeSpec node;
  node.id = id;
  node.kind = std::move(kind);
  return node;
}

TEST(ListRulesTest, WatchedParametersFollowThePatch) {
  synth::Patch patch;
  patch.nodes.push_back(spec_of(1, kFilterKind));
  patch.nodes.push_back(spec_of(3, kUnison));
  const WatchedParameter cutoff{1, ParameterId::fixed(ParameterKind::Cutoff)};
  const WatchedParameter detune{3, ParameterId::fixed(ParameterKind::UnisonDetune)};
  // Three ways to be stale: module 2 is not in the patch, a filter has no detune, and the unison's
  // members end before 9.
  const WatchedParameter gone{2, ParameterId::fixed(ParameterKind::Cutoff)};
  const WatchedParameter not_in_kind{1, ParameterId::fixed(ParameterKind::UnisonDetune)};
  const WatchedParameter member_past_count{3, ParameterId::member(ParameterKind::UnisonLevel, 9)};
  std::vector<WatchedParameter> watched{detune, gone, cutoff, not_in_kind, member_past_count};
  // Remembered to show that pruning removes in place and keeps the allocation.
  const WatchedParameter* storage = watched.data();
  prune_watched_parameters(watched, patch);
  // Detune stays ahead of cutoff though its module comes later in the patch: the list's own order
  // counts.
  EXPECT_EQ(watched, (std::vector<WatchedParameter>{detune, cutoff}));
  EXPECT_EQ(watched.data(), storage);

  patch.nodes.erase(patch.nodes.begin());  // module 1 deleted
  prune_watched_parameters(watched, patch);
  EXPECT_EQ(watched, (std::vector<WatchedParameter>{detune}));

  patch.nodes.clear();
  prune_watched_parameters(watched, patch);
  EXPECT_TRUE(watched.empty());
}

TEST(ListRulesTest, WatchedPortsFollowTheKindSetting) {
  const NodeKind wide{NodeKind::SampleHoldBank{8}};
  const NodeKind narrow{NodeKind::SampleHoldBank{2}};
  const std::size_t narrow_count = synth::node_output_ports(narrow).size();
  ASSERT_LT(narrow_count, synth::node_output_ports(wide).size());
  std::vector<std::uint8_t> ports;
  // Counting down with i-- > 0 stops at zero without using a wrapped index, and fills the ports
  // from highest to lowest so that a sort in the pruning would be noticed.
  for (std::size_t i = synth::node_output_ports(wide).size(); i-- > 0;) {
    ports.push_back(static_cast<std::uint8_t>(i));
  }
  prune_watched_ports(ports, spec_of(4, wide));
  EXPECT_EQ(ports.size(), synth::node_output_ports(wide).size());
  prune_watched_ports(ports, spec_of(4, narrow));
  ASSERT_EQ(ports.size(), narrow_count);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ(ports[i], narrow_count - 1 - i);  // order kept
  }
}

TEST(ListRulesTest, CatalogedKeysInBothEntryForms) {
  const ParameterId cutoff = ParameterId::fixed(ParameterKind::Cutoff);
  const ParameterId detune = ParameterId::fixed(ParameterKind::UnisonDetune);
  // Detune appears twice, and both entries have to go, since the filter kind does not list that
  // key.
  std::vector<std::pair<ParameterId, float>> pairs{{detune, 1.0f}, {cutoff, 2.0f}, {detune, 3.0f}};
  retain_cataloged_keys(pairs, kFilterKind);
  EXPECT_EQ(pairs, (std::vector<std::pair<ParameterId, float>>{{cutoff, 2.0f}}));
  std::vector<std::tuple<ParameterId, std::string, double>> triples{{cutoff, "a", 1.0},
                                                                    {detune, "b", 2.0}};
  retain_cataloged_keys(triples, kUnison);
  ASSERT_EQ(triples.size(), 1u);
  EXPECT_EQ(std::get<1>(triples[0]), "b");
}

TEST(ListRulesTest, RetainInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Both ends of the range belong to it. NaN fails every ordered comparison and goes, and -0.0
  // equals 0.0, so it stays with its sign bit.
  std::vector<float> values{-1.0f, 0.0f, nan, 0.5f, 1.0f, 1.5f, inf, -0.0f};
  retain_in_range(values, 0.0f, 1.0f);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], 0.0f);
  EXPECT_EQ(values[1], 0.5f);
  EXPECT_EQ(values[2], 1.0f);
  EXPECT_TRUE(std::signbit(values[3]));
}

TEST(ListRulesTest, ChangedGlobalControlsCompareBitPatterns) {
  using synth::GlobalControlId;
  synth::GlobalControlState before;
  before.voice.envelope.attack_ms = 0.0f;
  synth::GlobalControlState after = before;
  // 0.0f == -0.0f holds, so comparing as floats would miss this change; only the bits differ.
  after.voice.envelope.attack_ms = -0.0f;
  after.voice.gain = 0.25f;
  const std::vector<GlobalControlId> ids{GlobalControlId::Gain, GlobalControlId::Decay,
                                         GlobalControlId::Attack};
  EXPECT_EQ(changed_global_controls(ids, before, after),
            (std::vector<GlobalControlId>{GlobalControlId::Gain, GlobalControlId::Attack}));
  EXPECT_TRUE(changed_global_controls(ids, before, before).empty());
  EXPECT_TRUE(changed_global_controls({}, before, after).empty());
}

TEST(ListRulesTest, ResponseFrequencyGrid) {
  const std::vector<double> extra{5.0, 7.0};
  // Indices 0 to 96 are spaced evenly in the logarithm, and the extra frequencies are appended
  // after them unsorted: 97 + 2 = 99. The middle one is sqrt(20 * 20000), about 632.456.
  const std::vector<double> grid =
      response_frequency_grid(std::log(20.0), std::log(20000.0), 0, 96, extra);
  ASSERT_EQ(grid.size(), 99u);
  EXPECT_NEAR(grid[0], 20.0, 1e-9);
  EXPECT_NEAR(grid[96], 20000.0, 1e-7);
  EXPECT_NEAR(grid[48], 632.456, 1e-3);
  for (std::size_t i = 1; i < 97; ++i) EXPECT_GT(grid[i], grid[i - 1]);
  EXPECT_EQ(grid[97], 5.0);
  EXPECT_EQ(grid[98], 7.0);

  struct Case {
    std::size_t first;
    std::size_t last;
    std::size_t size;
  };
  const Case ranges[] = {{0, 0, 1}, {10, 20, 11}, {5, 4, 0}, {96, 96, 1}};
  // Starts with stale entries, so a call that appended instead of replacing would give the wrong
  // size; the range 5 to 4 must leave it empty.
  std::vector<double> reused{1.0, 2.0, 3.0};
  for (const Case& c : ranges) {
    SCOPED_TRACE(c.first);
    response_frequency_grid(0.0, std::log(2.0), c.first, c.last, {}, reused);
    ASSERT_EQ(reused.size(), c.size);
    if (c.size > 0) {
      // The step is 1/96 of the span whatever part of the range is asked for: first = 96 gives 2
      // and first = 0 gives 1.
      EXPECT_DOUBLE_EQ(reused[0], std::exp(std::log(2.0) * static_cast<double>(c.first) / 96.0));
    }
  }
}

TEST(ListRulesTest, SearchWordsSplitAtUnicodeWhiteSpaceAndLowerCase) {
  struct Case {
    const char* query;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"  Bass\tPAD", {"bass", "pad"}},
      {"", {}},
      {" \t\n ", {}},
      {"lead", {"lead"}},
      {"Ä\u00a0Straße\u3000ΣΑΣ ", {"ä", "straße", "σας"}},  // no-break and ideographic spaces
      {"A\u2003B\u2028C", {"a", "b", "c"}},
      {"İ", {"i\u0307"}},  // full mapping, root locale
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(search_words(c.query), c.words);
  }
}

TEST(ListRulesTest, NonBlankLines) {
  struct Case {
    const char* name;
    std::string_view text;
    std::vector<std::string> lines;
  };
  // Lines end at LF, and a CR counts as part of the ending only right before it, so the lone CR
  // stays in the text. Blankness is judged by Unicode white space, but kept lines are not trimmed.
  const Case cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"blank lines", "a\n   \n\n\t\nb", {"a", "b"}},
      {"trailing spaces kept", "  keep  \nlast", {"  keep  ", "last"}},
      {"no final LF", "only", {"only"}},
      {"empty", "", {}},
      {"lone CR kept", "a\rb\n", {"a\rb"}},
      {"CR only line", "\r\nx", {"x"}},
      {"unicode blank", "\u3000\u00a0\nword", {"word"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(non_blank_lines(c.text), c.lines);
  }
}

TEST(ListRulesTest, TrimWhiteSpace) {
  EXPECT_EQ(trim_white_space("  0.5 \t"), "0.5");
  // The no-break and the ideographic space are several bytes each in UTF-8, so trimming has to
  // work by code point.
  EXPECT_EQ(trim_white_space("\u00a0x\u3000"), "x");
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space("a b"), "a b");
}

TEST(ListRulesTest, PlacementSeedsFromTheStartIndex) {
  const std::vector<std::vector<std::uint32_t>> groups{{4, 5}, {2}, {7, 1}, {3}};
  const std::vector<std::uint32_t> counts{0, 1, 0, 0};
  using Seeds = std::vector<std::pair<std::uint32_t, std::size_t>>;
  // A seed is a group's first member with the group's index. Group 1 is passed over because its
  // count is 1, and a start index equal to the number of groups gives no seeds.
  EXPECT_EQ(placement_seeds(groups, 0, counts), (Seeds{{4, 0}, {7, 2}, {3, 3}}));
  EXPECT_EQ(placement_seeds(groups, 2, counts), (Seeds{{7, 2}, {3, 3}}));
  EXPECT_EQ(placement_seeds(groups, 4, counts), Seeds{});
  const std::vector<std::vector<std::uint32_t>> with_empty{{1}, {}};
  // An empty group throws even though its count is not zero, so a count that would skip the group
  // does not hide it.
  EXPECT_THROW(placement_seeds(with_empty, 0, std::vector<std::uint32_t>{1, 1}),
               base::InternalError);
  EXPECT_THROW(placement_seeds(groups, 0, std::vector<std::uint32_t>{0}), base::InternalError);
}

TEST(ListRulesTest, ViewportRecords) {
  std::vector<ui::NamedWidgetRecord> records(4);
  records[0].name = "module-parameters-viewport";
  records[0].rect = {{0.0f, 0.0f}, {10.0f, 20.0f}};
  records[0].interact_rect = {{0.0f, 0.0f}, {10.0f, 15.0f}};
  records[1].name = "menu-view";
  records[2].name = "sequencer:viewport:3";
  records[3].name = "effect-details-panel";
  // Names with "viewport" at the end or in the middle are found; "menu-view" is not enough. The
  // results point into records, which must not be resized while found is in use.
  const std::vector<ViewportNamedRecord> found = viewport_named_records(records);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].record, &records[0]);
  EXPECT_EQ(found[0].rect.max.y, 20.0f);
  EXPECT_EQ(found[0].interact_rect.max.y, 15.0f);
  EXPECT_EQ(found[1].record, &records[2]);
}

}  // namespace
}  // namespace veltrane::workbench
