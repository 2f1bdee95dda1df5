// Automatic module placement: columns by signal flow, loops sharing a
// column, and the wrap of tall columns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "app/workbench/graph/geometry.hpp"
#include "app/workbench/graph/placement.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::workbench {
namespace {

using K = synth::NodeKind;

// Unit delays are 65 high: rows at 24, 125, 226, ...
synth::Patch placement_patch(std::initializer_list<synth::NodeId> ids) {
  // The patch keeps the order of the list, so {9, 2, 5} shows that rows are sorted by identity and
  // not by patch order.
  synth::Patch patch;
  for (const synth::NodeId id : ids) {
    synth::NodeSpec node;
    node.id = id;
    node.kind = synth::NodeKind{K::UnitDelay{}};
    patch.nodes.push_back(node);
  }
  return patch;
}

void cable(synth::Patch& patch, synth::NodeId from, synth::NodeId to) {
  synth::Cable c;
  c.from = {from, 0};
  c.to = {to, 0};
  patch.cables.push_back(c);
}

// The target names Cutoff although unit delays have no parameters: placement needs only which
// module feeds which.
void modulation(synth::Patch& patch, synth::NodeId from, synth::NodeId to) {
  synth::ParameterModulation m;
  m.from = {from, 0};
  m.target = {to, synth::ParameterId::fixed(synth::ParameterKind::Cutoff)};
  patch.modulations.push_back(m);
}

// Columns are 370 apart, a width of 300 and a gap of 70, and rows leave a gap of 36, so unit
// delays follow at 24 + 65 + 36 = 125. The longest path decides the column: with cables 1 to 2, 2
// to 3 and 1 to 3, module 3 goes to 24 + 2 × 370 = 764. Modules of a loop are stacked in one
// column.
TEST(PlaceGraphModules, ColumnsBySignalFlow) {
  struct Case {
    const char* name;
    synth::Patch patch;
    PlacementPositions want;
  };
  std::vector<Case> cases;
  cases.push_back({"no connections: stacked by identity",
                   placement_patch({9, 2, 5}),
                   {{2, {24, 24}}, {5, {24, 125}}, {9, {24, 226}}}});
  {
    synth::Patch p = placement_patch({3, 1, 2});
    cable(p, 1, 2);
    cable(p, 2, 3);
    cases.push_back({"chain", p, {{1, {24, 24}}, {2, {394, 24}}, {3, {764, 24}}}});
  }
  {
    synth::Patch p = placement_patch({1, 2, 3});
    cable(p, 1, 2);
    cable(p, 2, 1);
    cable(p, 2, 3);
    cases.push_back({"a loop shares a column", p, {{1, {24, 24}}, {2, {24, 125}}, {3, {394, 24}}}});
  }
  {
    synth::Patch p = placement_patch({1, 2, 3, 4});
    cable(p, 1, 2);
    cable(p, 2, 3);
    cable(p, 1, 3);
    cable(p, 4, 4);
    cases.push_back({"longest path; a self loop stays put",
                     p,
                     {{1, {24, 24}}, {2, {394, 24}}, {3, {764, 24}}, {4, {24, 125}}}});
  }
  {
    synth::Patch p = placement_patch({1, 2});
    modulation(p, 1, 2);
    cases.push_back({"a modulation counts as a cable", p, {{1, {24, 24}}, {2, {394, 24}}}});
  }
  {
    synth::Patch p = placement_patch({1, 2});
    cable(p, 1, 99);
    cable(p, 98, 2);
    modulation(p, 97, 1);
    cases.push_back({"unknown modules are ignored", p, {{1, {24, 24}}, {2, {24, 125}}}});
  }
  cases.push_back({"empty patch", synth::Patch{}, {}});
  for (const Case& c : cases) {
    // A viewport of 36 or less keeps the unwrapped columns.
    EXPECT_EQ(place_graph_modules(c.patch, 0.0f, 0.0f), c.want) << c.name;
    EXPECT_EQ(place_graph_modules(c.patch, 2000.0f, 36.0f), c.want) << c.name;
  }
}

synth::Patch tall_column(std::size_t count) {
  synth::Patch patch;
  for (synth::NodeId id = 1; id <= count; ++id) {
    synth::NodeSpec node;
    node.id = id;
    node.kind = synth::NodeKind{K::Filter{}};  // 180 high
    patch.nodes.push_back(node);
  }
  return patch;
}

// Twelve filters in one column are 12 × 180 + 11 × 36 = 2556 high and fit 500 − 36 = 464 at a
// scale near 0.18. Four sub-columns of three, for instance, would be 612 high and, with module
// 13's column, 1780 wide, and allow about 0.76. The test does not pin the number of sub-columns,
// only that there are several and how they line up.
TEST(PlaceGraphModules, TallColumnWrapsWhenThatFitsLarger) {
  synth::Patch patch = tall_column(12);
  // Module 13 is fed by module 1, so it stands one column right of the
  // last sub-column.
  synth::NodeSpec fed;
  fed.id = 13;
  fed.kind = synth::NodeKind{K::UnitDelay{}};
  patch.nodes.push_back(fed);
  cable(patch, 1, 13);

  const PlacementPositions unwrapped = place_graph_modules(patch, 0.0f, 0.0f);
  const PlacementPositions wrapped = place_graph_modules(patch, 1600.0f, 500.0f);
  std::set<float> columns;
  for (synth::NodeId id = 1; id <= 12; ++id) columns.insert(wrapped.at(id).x);
  ASSERT_GT(columns.size(), 1u);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // Looking up a float exactly works because 24 + 370 × i is a whole number that a float holds
    // without rounding.
    EXPECT_TRUE(columns.contains(24.0f + 370.0f * static_cast<float>(i)));
  }
  EXPECT_EQ(wrapped.at(13).x, *columns.rbegin() + 370.0f);
  EXPECT_EQ(wrapped.at(13).y, 24.0f);
  // Every sub-column restarts at the top and keeps identity order.
  for (synth::NodeId id = 2; id <= 12; ++id) {
    const Vec2 above = wrapped.at(id - 1);
    const Vec2 here = wrapped.at(id);
    if (here.x == above.x) {
      EXPECT_EQ(here.y, above.y + 216.0f) << id;
    } else {
      EXPECT_EQ(here.x, above.x + 370.0f) << id;
      EXPECT_EQ(here.y, 24.0f) << id;
    }
  }

  // The map gives identities and heights by flow column. It serves both calls unchanged, since the
  // wrap shows only in the positions.
  PlacementColumns columns_map;
  for (synth::NodeId id = 1; id <= 12; ++id) columns_map[0].push_back({id, 180.0f});
  columns_map[1].push_back({13, 65.0f});
  EXPECT_GT(placement_fit_scale(columns_map, 300.0f, wrapped, 1600.0f, 500.0f),
            placement_fit_scale(columns_map, 300.0f, unwrapped, 1600.0f, 500.0f));

  // A narrow, tall view fits the single column best: nothing wraps.
  EXPECT_EQ(place_graph_modules(patch, 400.0f, 4000.0f), unwrapped);
}

// Forty random links among thirty modules can form loops, self loops and repeats, where the order
// of visiting could leak into the result. Each round shuffles the lists further, and the positions
// must still match exactly.
TEST(PlaceGraphModules, IndependentOfPatchOrder) {
  synth::Patch patch = tall_column(30);
  std::mt19937 random(7);
  for (int i = 0; i < 40; ++i) {
    const auto a = static_cast<synth::NodeId>(random() % 30 + 1);
    const auto b = static_cast<synth::NodeId>(random() % 30 + 1);
    if (i % 3 == 0) {
      modulation(patch, a, b);
    } else {
      cable(patch, a, b);
    }
  }
  const PlacementPositions want = place_graph_modules(patch, 1280.0f, 720.0f);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(patch.nodes.begin(), patch.nodes.end(), random);
    std::shuffle(patch.cables.begin(), patch.cables.end(), random);
    std::shuffle(patch.modulations.begin(), patch.modulations.end(), random);
    EXPECT_EQ(place_graph_modules(patch, 1280.0f, 720.0f), want) << round;
  }
}

// The modules span 24 to 694, 670 wide, and the taller one sets the height of 180. At 706 the
// width allows 670 / 670 = 1 and decides; at 1376 it allows 1340 / 670 = 2, so the height decides
// with 200 / 180. A module listed in the columns without a position is an internal error and is
// not skipped.
TEST(PlacementFitScale, BoundsOfEveryModuleAndMissingPositions) {
  PlacementColumns columns;
  columns[0] = {{1, 180.0f}};
  columns[1] = {{2, 65.0f}};
  PlacementPositions positions{{1, {24, 24}}, {2, {394, 24}}};
  // Bounds 670 × 180 in a viewport of 706 × 236 (36 taken off each side).
  EXPECT_FLOAT_EQ(placement_fit_scale(columns, 300.0f, positions, 706.0f, 236.0f),
                  std::min(670.0f / 670.0f, 200.0f / 180.0f));
  EXPECT_FLOAT_EQ(placement_fit_scale(columns, 300.0f, positions, 1376.0f, 236.0f),
                  200.0f / 180.0f);
  positions.erase(2);
  EXPECT_THAT([&] { placement_fit_scale(columns, 300.0f, positions, 706.0f, 236.0f); },
              test::ThrowsInternalError("no entry found for key"));
}

}  // namespace
}  // namespace veltrane::workbench
