// The routing graph's columns, rows, row height and extents.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/data/routing_graph/routing_graph.hpp"

namespace veltrane::kit {
namespace {

RoutingGraph routing_graph_of(std::vector<RoutingGraphNode> nodes, std::uint32_t output = 0) {
  return {std::move(nodes), output};
}

TEST(RoutingGraphLayout, EmptyGraph) {
  const RoutingGraphLayout layout = routing_graph_layout({}, 30.0f);
  EXPECT_TRUE(layout.positions.empty());
  EXPECT_EQ(layout.row_height, 24.0f);
  EXPECT_EQ(layout.content_width, 116.0f);
  EXPECT_EQ(layout.content_height, 24.0f);
  EXPECT_EQ(routing_graph_layout({}, 100.0f).row_height, 32.0f);
  EXPECT_EQ(routing_graph_layout({}, std::numeric_limits<float>::quiet_NaN()).row_height, 24.0f);
}

TEST(RoutingGraphLayout, ChainTakesOneColumnPerNode) {
  // Listed out of order: the columns follow the inputs, not the list.
  const RoutingGraph chain =
      routing_graph_of({{9, {5}, 0}, {1, {}, 0}, {5, {3}, 0}, {3, {1}, 0}}, 9);
  const RoutingGraphLayout layout = routing_graph_layout(chain, 120.0f);
  const std::pair<std::uint32_t, float> want[] = {{1, 4}, {3, 168}, {5, 332}, {9, 496}};
  for (const auto& [id, x] : want) {
    EXPECT_EQ(layout.positions.at(id).x, x) << id;
    EXPECT_EQ(layout.positions.at(id).y, 4.0f) << id;
  }
  EXPECT_EQ(layout.content_width, 612.0f);
  EXPECT_EQ(layout.row_height, 32.0f);
  EXPECT_EQ(layout.content_height, 36.0f);
}

TEST(RoutingGraphLayout, FeedersShareAColumnOrderedById) {
  // 7 is listed before 4 but has the larger id: 4 takes row 0.
  const RoutingGraph graph =
      routing_graph_of({{1, {}, 0}, {7, {1}, 0}, {4, {1}, 0}, {9, {7, 4}, 0}});
  const RoutingGraphLayout layout = routing_graph_layout(graph, 200.0f);
  EXPECT_EQ(layout.positions.at(4).x, 168.0f);
  EXPECT_EQ(layout.positions.at(7).x, 168.0f);
  EXPECT_EQ(layout.positions.at(4).y, 4.0f);
  EXPECT_EQ(layout.positions.at(7).y, 4.0f + layout.row_height + 4.0f);
  EXPECT_EQ(layout.positions.at(9).x, 332.0f);
  EXPECT_EQ(layout.content_height, layout.positions.at(7).y + layout.row_height);
}

TEST(RoutingGraphLayout, RowHeightFromTheTallestColumn) {
  struct Case {
    std::size_t column;
    float height;
    float want;
  };
  // (120 − 8 − 8) / 3 = 34.67 → 32; (120 − 8 − 16) / 5 = 19.2 → 24;
  // (100 − 8 − 4) / 2 = 44 → 32; (70 − 8 − 4) / 2 = 29.
  const Case cases[] = {{3, 120, 32}, {5, 120, 24}, {2, 100, 32}, {2, 70, 29}};
  for (const Case& c : cases) {
    std::vector<RoutingGraphNode> nodes{{100, {}, 0}};
    for (std::uint32_t i = 0; i < c.column; ++i) nodes.push_back({i, {100}, 0});
    EXPECT_FLOAT_EQ(routing_graph_layout(routing_graph_of(nodes), c.height).row_height, c.want)
        << c.column << " at " << c.height;
  }
}

TEST(RoutingGraphLayout, UnknownSourceAndCycles) {
  const RoutingGraphLayout stray = routing_graph_layout(routing_graph_of({{2, {77}, 0}}), 120.0f);
  EXPECT_EQ(stray.positions.at(2).x, 4.0f + 164.0f);
  // A two-node cycle behind a source in a graph of 4: depths grow once per
  // pass and stop after 4 passes; every node is placed.
  const RoutingGraph cycle =
      routing_graph_of({{1, {}, 0}, {2, {1, 3}, 0}, {3, {2}, 0}, {4, {3}, 0}});
  const RoutingGraphLayout layout = routing_graph_layout(cycle, 120.0f);
  ASSERT_EQ(layout.positions.size(), 4u);
  EXPECT_EQ(layout.positions.at(1).x, 4.0f);
  // Each pass adds one to 2, 3 and 4; after the fourth they share column 4.
  for (const std::uint32_t id : {2u, 3u, 4u}) EXPECT_EQ(layout.positions.at(id).x, 660.0f) << id;
  EXPECT_EQ(layout.positions.at(2).y, 4.0f);
  EXPECT_EQ(layout.positions.at(4).y, 4.0f + 2.0f * (layout.row_height + 4.0f));
}

}  // namespace
}  // namespace veltrane::kit
