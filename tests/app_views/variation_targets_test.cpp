// The variations view's target rows: their texts, the sample rate's limit
// on frequency maxima, and rebuilds that reuse the rows of unchanged
// modules with the user's selection and edited ranges.
#include "app/views/variations/variation_targets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/synth/kinds/parameter_catalogue.hpp"

namespace veltrane::app {
namespace {

using synth::NodeKind;
using synth::NodeSpec;
using synth::ParameterId;
using synth::ParameterKind;

// Sets the id and the kind's payload and leaves everything else at its default, which is enough to
// look up a catalogue and to build rows.
NodeSpec node_of(synth::NodeId id, NodeKind::Payload payload) {
  NodeSpec node;
  node.id = id;
  node.kind.payload = std::move(payload);
  return node;
}

NodeSpec filter_node(synth::NodeId id) { return node_of(id, NodeKind::Filter{}); }
// The number of partials shapes the catalogue: each partial brings its own family of parameters,
// so changing it changes the module's rows.
NodeSpec additive_node(synth::NodeId id, std::uint8_t partials) {
  return node_of(id, NodeKind::Additive{partials});
}

const ParameterId kCutoff = ParameterId::fixed(ParameterKind::Cutoff);
const ParameterId kResonance = ParameterId::fixed(ParameterKind::Resonance);

// The result points into rows, so it has to be looked up again after each refresh. It is null when
// there is no such row.
const VariationTargetRow* find_row(const std::vector<VariationTargetRow>& rows, synth::NodeId node,
                                   ParameterId key) {
  for (const VariationTargetRow& row : rows) {
    if (row.node == node && row.key == key) return &row;
  }
  return nullptr;
}

// The node and catalogue position of every row, which must follow the
// nodes and their catalogues in order.
void expect_rows_follow(const std::vector<VariationTargetRow>& rows,
                        const std::vector<NodeSpec>& nodes) {
  // One counter runs across all nodes, so a row missing from one module shifts each row after it
  // and is noticed.
  std::size_t at = 0;
  for (const NodeSpec& node : nodes) {
    for (const synth::ParameterDescriptor& descriptor :
         synth::parameter_catalog_for_node(node.kind)) {
      // Stops before reading past the end. ASSERT returns from this helper alone, and the calling
      // test carries on.
      ASSERT_LT(at, rows.size());
      EXPECT_EQ(rows[at].node, node.id) << at;
      EXPECT_EQ(rows[at].key, descriptor.key) << at;
      // Compares addresses, not contents: a row refers to the catalogue's own entry, so the
      // catalogue must hand out the same storage on each call.
      EXPECT_EQ(rows[at].descriptor, &descriptor) << at;
      ++at;
    }
  }
  // Catches surplus rows at the end, which the loop would not reach.
  EXPECT_EQ(at, rows.size());
}

TEST(VariationTargets, NoNodesGiveNoRows) {
  EXPECT_TRUE(collect_node_signatures({}).empty());
  EXPECT_TRUE(collect_variation_target_rows({}, 48000, {}, {}).empty());
  VariationTargetRows targets;
  // Returns whether the rows were rebuilt. Empty targets already match an empty list of nodes, so
  // there is nothing to do.
  EXPECT_FALSE(refresh_variation_target_rows(targets, {}, 48000));
  EXPECT_TRUE(targets.rows.empty());
}

TEST(VariationTargets, ARowNamesItsModuleAndParameterInLowerCaseForSearch) {
  const std::vector<NodeSpec> nodes{filter_node(3), additive_node(7, 1)};
  // With no previous rows or signatures given, nothing can be reused and each row is built from
  // its catalogue entry.
  const auto rows = collect_variation_target_rows(nodes, 48000, {}, {});
  expect_rows_follow(rows, nodes);
  const VariationTargetRow* cutoff = find_row(rows, 3, kCutoff);
  ASSERT_NE(cutoff, nullptr);
  EXPECT_EQ(cutoff->label, "#3 \u00b7 filter \u00b7 Cutoff");
  // The label in lower case, then a space and the parameter's own name. Here the two agree, hence
  // "cutoff" twice.
  EXPECT_EQ(cutoff->search_text, "#3 \u00b7 filter \u00b7 cutoff cutoff");
  EXPECT_EQ(cutoff->minimum_text, "20");
  EXPECT_EQ(cutoff->maximum_text, "20000");
  EXPECT_FALSE(cutoff->selected);
  const VariationTargetRow* resonance = find_row(rows, 3, kResonance);
  ASSERT_NE(resonance, nullptr);
  EXPECT_EQ(resonance->search_text, "#3 \u00b7 filter \u00b7 resonance resonance");
  EXPECT_EQ(resonance->minimum_text, "0");
  EXPECT_EQ(resonance->maximum_text, "1");
  // A family member's name carries its index.
  const VariationTargetRow* ratio =
      find_row(rows, 7, ParameterId::member(ParameterKind::PartialRatio, 0));
  ASSERT_NE(ratio, nullptr);
  EXPECT_EQ(ratio->label, "#7 \u00b7 additive \u00b7 Partial frequency ratio");
  // Only the search text tells partials apart. The index in the name counts from one with two
  // digits, so member 0 is written 01.
  EXPECT_EQ(ratio->search_text,
            "#7 \u00b7 additive \u00b7 partial frequency ratio partial_ratio_01");
  for (const VariationTargetRow& row : rows) {
    EXPECT_EQ(row.search_text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos)
        << row.search_text;
  }
}

TEST(VariationTargets, FrequencyMaximaStopAtPointFourFiveOfTheClampedRate) {
  const struct {
    std::uint32_t rate;
    const char* cutoff_maximum;
  } cases[] = {
      {44000, "19800"},  // 0.45 x 44000 is below the catalogue's 20000
      {48000, "20000"},  // 21600 is above it
      {4000, "3600"},    // the rate is raised to 8000 first
      {8000, "3600"},   {0, "3600"}, {44100, "19845"}, {384000, "20000"}, {4000000000u, "20000"},
  };
  const std::vector<NodeSpec> nodes{filter_node(1)};
  for (const auto& c : cases) {
    // The maximum is the smaller of 20000 and 0.45 times the rate, the rate being at least 8000:
    // 44100 gives 19845, while 0 counts as 8000 and gives 3600.
    const auto rows = collect_variation_target_rows(nodes, c.rate, {}, {});
    const VariationTargetRow* cutoff = find_row(rows, 1, kCutoff);
    ASSERT_NE(cutoff, nullptr) << c.rate;
    EXPECT_EQ(cutoff->maximum_text, c.cutoff_maximum) << c.rate;
    EXPECT_EQ(cutoff->minimum_text, "20") << c.rate;
    // Only hertz is limited by the rate.
    EXPECT_EQ(find_row(rows, 1, kResonance)->maximum_text, "1") << c.rate;
  }
}

TEST(VariationTargets, RebuildsReuseTheRowsOfUnchangedModules) {
  std::vector<NodeSpec> nodes{filter_node(1), additive_node(2, 1)};
  VariationTargetRows targets;
  ASSERT_TRUE(refresh_variation_target_rows(targets, nodes, 48000));
  expect_rows_follow(targets.rows, nodes);
  const ParameterId ratio = ParameterId::member(ParameterKind::PartialRatio, 0);
  // Stands in for the user: ticks the row and overwrites its maximum directly in the held rows. A
  // node and key without a row change nothing.
  auto edit = [&](synth::NodeId node, ParameterId key, const char* maximum) {
    for (VariationTargetRow& row : targets.rows) {
      if (row.node == node && row.key == key) {
        row.selected = true;
        row.maximum_text = maximum;
      }
    }
  };
  edit(1, kCutoff, "900");
  edit(2, ratio, "3");

  // A parameter value is no part of the signature: nothing is rebuilt.
  nodes[0] = synth::node_spec_with_parameter(nodes[0], kCutoff, 440.0f);
  // False means the held rows were left alone, so ticks and edited texts survive a turn of a knob.
  EXPECT_FALSE(refresh_variation_target_rows(targets, nodes, 48000));
  EXPECT_TRUE(find_row(targets.rows, 1, kCutoff)->selected);
  EXPECT_TRUE(find_row(targets.rows, 2, ratio)->selected);

  // An added module gets new rows; the others come back as the user left
  // them, their texts not refreshed even for a new rate.
  nodes.insert(nodes.begin() + 1, filter_node(5));
  // Node 2 moves from index 1 to 2 here, so its rows must be found by module and not by position.
  ASSERT_TRUE(refresh_variation_target_rows(targets, nodes, 44000));
  expect_rows_follow(targets.rows, nodes);
  // The signatures are renewed along with the rows, since the next refresh compares against them.
  EXPECT_EQ(targets.signatures, collect_node_signatures(nodes));
  const VariationTargetRow* kept = find_row(targets.rows, 1, kCutoff);
  EXPECT_TRUE(kept->selected);
  EXPECT_EQ(kept->maximum_text, "900");
  EXPECT_EQ(find_row(targets.rows, 1, kResonance)->maximum_text, "1");
  EXPECT_TRUE(find_row(targets.rows, 2, ratio)->selected);
  const VariationTargetRow* added = find_row(targets.rows, 5, kCutoff);
  EXPECT_FALSE(added->selected);
  // 0.45 x 44000 = 19800: the new module's text follows the new rate, while node 1 above keeps its
  // "900".
  EXPECT_EQ(added->maximum_text, "19800");

  // A setting that shapes the catalogue gives that module fresh rows.
  std::get<NodeKind::Additive>(nodes[2].kind.payload).partials = 2;
  ASSERT_TRUE(refresh_variation_target_rows(targets, nodes, 48000));
  expect_rows_follow(targets.rows, nodes);
  // Three rows for each of the two filters, then 7 for the additive module and 14 for each of its
  // 2 partials: 3 + 3 + 35 = 41.
  EXPECT_EQ(targets.rows.size(), 3u + 3u + 7u + 2u * 14u);
  EXPECT_FALSE(find_row(targets.rows, 2, ratio)->selected);
  // The old row for this key held "3", but a changed signature discards the module's rows as a
  // whole, so the catalogue's 64 is back.
  EXPECT_EQ(find_row(targets.rows, 2, ratio)->maximum_text, "64");
  EXPECT_TRUE(find_row(targets.rows, 1, kCutoff)->selected);

  // Reordered and removed modules: the kept rows follow the new order.
  nodes = {additive_node(2, 2), filter_node(1)};
  // The edit goes to the held rows, which still have the old order until the refresh below.
  edit(2, ratio, "5");
  ASSERT_TRUE(refresh_variation_target_rows(targets, nodes, 48000));
  expect_rows_follow(targets.rows, nodes);
  EXPECT_EQ(find_row(targets.rows, 5, kCutoff), nullptr);
  // The partial count is still 2, so the signature matches and the edited row is carried over to
  // the front.
  EXPECT_EQ(find_row(targets.rows, 2, ratio)->maximum_text, "5");
  EXPECT_EQ(find_row(targets.rows, 1, kCutoff)->maximum_text, "900");
}

TEST(VariationTargets, TheWalkYieldsOneRowAtATimeAndLeavesTheUnusedRows) {
  const std::vector<NodeSpec> before{filter_node(1), filter_node(2)};
  const std::vector<NodeSpec> after{filter_node(2), node_of(4, NodeKind::Vca{})};
  const auto signatures = collect_node_signatures(before);
  VariationTargetWalk walk;
  walk.nodes = after;
  walk.sample_rate = 48000;
  walk.previous = collect_variation_target_rows(before, 48000, {}, {});
  walk.previous_signatures = signatures;
  // The tick marks node 2's old rows, so a reused row can be told from a freshly built one.
  for (VariationTargetRow& row : walk.previous) row.selected = row.node == 2;
  std::vector<VariationTargetRow> rows;
  while (auto row = build_variation_target_row(walk)) rows.push_back(std::move(*row));
  // Asking again after the end gives nothing once more, without starting over.
  EXPECT_FALSE(build_variation_target_row(walk));
  expect_rows_follow(rows, after);
  // Node 2's rows bring their tick along, while those of node 4 are new and unticked.
  for (const VariationTargetRow& row : rows) EXPECT_EQ(row.selected, row.node == 2);
  // Node 1's rows were never asked for.
  ASSERT_EQ(walk.previous.size(), synth::parameter_catalog_for_node(before[0].kind).size());
  for (const VariationTargetRow& row : walk.previous) EXPECT_EQ(row.node, 1u);
}

}  // namespace
}  // namespace veltrane::app
